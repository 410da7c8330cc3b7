#pragma once
// The zip container of a workbook, opened for reading only (another program may hold the
// file open meanwhile). Parts are read through size and ratio limits, so an entry built to
// inflate without end is refused before it can exhaust memory or time. Every failure is a
// tolvane::Error whose message names the file and what is wrong.
#include "formats/xlsx_xml_stream.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace tolvane {
class ZipReader;
}

namespace tolvane::xlsx {

struct PackageLimits {
    // No part may inflate beyond this (a 1,000,000-row sheet stays well below it).
    std::uint64_t max_part_size = 512ull * 1024 * 1024;
    // Past this much output, a part that inflates more than max_ratio times its stored
    // size is taken for a zip bomb.
    std::uint64_t ratio_check_from = 16ull * 1024 * 1024;
    std::uint64_t max_ratio = 400;
    // Relationship parts, which say where the other parts are: a few kilobytes in real
    // files. (The workbook part is read only up to its first sheet.)
    std::uint64_t max_structure_part_size = 4ull * 1024 * 1024;
};

class XlsxPackage {
public:
    explicit XlsxPackage(const std::filesystem::path& path, PackageLimits limits = {});
    ~XlsxPackage();
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    // Part names are compared without regard to case, as the package format asks.
    bool has_part(const std::string& name) const;
    // Streams a part's inflated bytes; fails when the part is missing, and as soon as it
    // inflates beyond `max_size` (at most the limits' max_part_size).
    std::unique_ptr<ByteSource> open_part(const std::string& name, std::uint64_t max_size = UINT64_MAX) const;
    const PackageLimits& limits() const { return limits_; }
    // Inflated bytes handed out so far, over all parts.
    std::uint64_t bytes_inflated() const { return bytes_inflated_; }

    // The file's path as UTF-8, for messages.
    const std::string& display_path() const { return display_path_; }
    // "无法读取工作簿 “{path}”：" followed by what.
    std::string message(const std::string& what) const;
    [[noreturn]] void fail(const std::string& what) const;

private:
    [[noreturn]] void fail_to_open(int zip_error_code) const;

    std::filesystem::path path_;
    std::string display_path_;
    PackageLimits limits_;
    std::unique_ptr<ZipReader> zip_;
    zip* archive_ = nullptr;
    mutable std::uint64_t bytes_inflated_ = 0;
    friend class ZipPartSource;
};

} // namespace tolvane::xlsx
