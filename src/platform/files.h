#pragma once
// Paths and file opening for names in any script. The program keeps text as UTF-8; on
// Windows a std::filesystem::path made from a narrow string, its string() and fopen() all
// use the ANSI code page instead, which mangles Chinese names. These go through UTF-8 (and
// the system's wide calls) on every system. Opening per platform: posix_files.cpp,
// windows_files.cpp.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// std::fopen for a path; on failure nullptr with errno set.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Creates a new file and opens it for writing (binary). Never takes over an existing
// file: then nullptr with errno EEXIST.
std::FILE* create_new_file(const std::filesystem::path& path);

} // namespace tolvane
