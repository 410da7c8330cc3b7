#pragma once
// Paths and file opening for names in any script. The program keeps text as UTF-8; on
// Windows a std::filesystem::path made from a narrow string, its string() and fopen() all
// use the ANSI code page instead, which mangles Chinese names. These go through UTF-8 (and
// the system's wide calls) on every system. Opening and replacing per platform:
// posix_files.cpp, windows_files.cpp.
//
// Every file Tolvane keeps for the operator (config.ini, wechat_ids.ini, the run summary
// and its page) is written with write_file_atomically(): never in place, never through a
// link.
#include "platform/error.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvane {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// std::fopen for a path; on failure nullptr with errno set.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Creates a new file and opens it for writing (binary). Never takes over an existing
// file: then nullptr with errno EEXIST.
std::FILE* create_new_file(const std::filesystem::path& path);

// Why a file could not be put in place.
enum class WriteProblem {
    link, // the name is a symbolic link or a junction: refused, so nothing is written through it
    not_regular, // the name is a folder, a device or another special file: refused
    read_only, // the file is marked read-only, or the disk is
    no_right, // the system refused access to the file or its folder
    held, // another program holds the file open (on Windows a sharing violation: Excel does this)
    other, // anything else: a missing folder, a full disk, ...
};

// What a failed write of `path` says: in Chinese, with the path and the system's words.
std::string write_problem_text(WriteProblem problem, const std::error_code& code, const std::filesystem::path& path);

// A failed write_file_atomically() or replace_file(). what() is write_problem_text();
// problem() and code() let the caller say it its own way.
class FileWriteError : public FileError {
public:
    FileWriteError(WriteProblem problem, std::error_code code, std::filesystem::path path)
        : FileWriteError(problem, code, path, write_problem_text(problem, code, path))
    {
    }
    // The same failure in other words.
    FileWriteError(WriteProblem problem, std::error_code code, std::filesystem::path path, const std::string& message)
        : FileError(message)
        , problem_(problem)
        , code_(code)
        , path_(std::move(path))
    {
    }
    WriteProblem problem() const { return problem_; }
    // The system's error (empty for a refusal decided here, such as a link).
    const std::error_code& code() const { return code_; }
    const std::filesystem::path& path() const { return path_; }

private:
    WriteProblem problem_;
    std::error_code code_;
    std::filesystem::path path_;
};

// Puts `bytes` in place of the file at `path`, whole or not at all: they go to a new
// temporary file in the same folder, which is flushed to the disk and then takes the name
// in one step (rename(); on Windows MoveFileExW with write-through), so a crash or a power
// cut leaves the old file or the new one, never a cut one. A `path` that is a link, or
// exists and is no regular file, is refused and left as it is; so is a read-only file
// (one without any write permission, or a read-only disk). An existing file's permissions
// are kept. Throws FileWriteError; the temporary file is gone then. Any thread; callers
// serialise writes of the same file.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The last steps of the same for a file written another way (a download): flushes
// `written` to the disk and gives it the name `path` in one step, under the same
// refusals. Throws FileWriteError; `written` then stays as it is.
void replace_file(const std::filesystem::path& written, const std::filesystem::path& path);

// A lock that one process at a time holds on a file, released when the object goes or the
// process ends, crashed or not (flock; on Windows the file opened without sharing). The
// file is created when missing and left in place.
class FileLock {
public:
    // Held: the lock. Another process holds it: taken false. The file cannot be opened
    // for another reason (a missing or read-only folder): failed true.
    struct Attempt;
    static Attempt try_take(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(std::intptr_t handle)
        : handle_(handle)
    {
    }
    std::intptr_t handle_;
};

struct FileLock::Attempt {
    std::unique_ptr<FileLock> lock;
    bool failed = false; // neither held nor refused: the file could not be opened
};

} // namespace tolvane
