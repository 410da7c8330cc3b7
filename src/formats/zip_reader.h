#pragma once
// A zip archive opened for reading only, from a path in any script: the file is opened by
// the C++ library with its path type (the wide-character path on Windows, which keeps
// Chinese folder and file names working whatever the system's code page) and handed to
// libzip through a source of our own. The central directory is checked for consistency.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

struct zip;

namespace tolvane {

class ZipReader {
public:
    // Opens the file; `file_open()` false when it cannot be opened, `archive()` null when
    // it is no readable zip (error_code() says why).
    ZipReader(const std::filesystem::path& path, std::uint64_t size);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool file_open() const { return file_.is_open(); }
    zip* archive() const { return archive_; }
    // libzip's ZIP_ER_* code of a failed open.
    int error_code() const { return error_code_; }

private:
    struct Source;
    std::ifstream file_;
    std::unique_ptr<Source> source_;
    zip* archive_ = nullptr;
    int error_code_ = 0;
};

// What a libzip error code means, in Chinese.
std::string zip_problem(int code);

// Nothing when the file is a readable zip archive that holds at least one entry and
// begins with an entry's local header; otherwise why it is not, in Chinese.
std::optional<std::string> zip_archive_problem(const std::filesystem::path& path);

} // namespace tolvane
