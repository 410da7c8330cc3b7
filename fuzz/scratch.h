#pragma once
// A file of the harness's own for inputs that the code under test reads from disk: in
// memory where the system has /dev/shm, named after the process so that parallel runs
// never share one.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzz {

inline std::filesystem::path scratch_folder()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        const std::filesystem::path own = base / ("tolvane-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(own);
        return own;
    }();
    return folder;
}

// Writes `bytes` to `path` whole (created or emptied).
inline void put(const std::filesystem::path& path, std::string_view bytes, const char* mode = "wb")
{
    if (std::FILE* file = std::fopen(path.c_str(), mode)) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace fuzz
