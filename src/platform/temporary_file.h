#pragma once
// The temporary file of an atomic write (files.h), removed when the object goes unless it
// was given its final name. For posix_files.cpp and windows_files.cpp only.
#include <filesystem>
#include <system_error>

namespace tolvane {

class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path)
        : path_(std::move(path))
    {
    }
    ~TemporaryFile()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The file has its final name: nothing to remove.
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

} // namespace tolvane
