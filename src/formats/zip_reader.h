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

// The check of an entry's bytes against the archive's record of it (CRC-32 and size),
// fed as the entry is read. libzip checks the CRC only in the read that finds the entry's
// end, after its last bytes: a reader that stops once it has as many bytes as recorded
// (the workbook's) would hand out an altered entry unchecked. This one knows the end by
// the count.
class ZipEntryCheck {
public:
    // For entry `index` of `archive`: nothing is checked when the archive records no CRC.
    ZipEntryCheck(zip* archive, std::uint64_t index);
    void add(const char* data, std::size_t size);
    // Whether as many bytes as recorded have been added (the entry's end, when it is sound).
    bool complete() const { return known_ && size_ >= expected_size_; }
    // At the entry's end: nothing when its bytes are the ones recorded; otherwise what
    // differs, in Chinese.
    std::optional<std::string> problem() const;

private:
    bool known_ = false;
    std::uint32_t expected_crc_ = 0;
    std::uint64_t expected_size_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

// Nothing when the file is a readable zip archive that holds at least one entry, begins
// with an entry's local header, and whose every entry reads to its end with the CRC and
// size recorded for it; otherwise why it is not, in Chinese, naming the entry. An entry
// that inflates past 400 times its stored size beyond 16 MB is taken for a zip bomb.
std::optional<std::string> zip_archive_problem(const std::filesystem::path& path);

} // namespace tolvane
