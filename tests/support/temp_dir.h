#pragma once
// A fresh folder below the system's temporary folder, removed with everything in it when
// the object goes.
#include <filesystem>
#include <string>

namespace tolvane::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating its folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

} // namespace tolvane::test
