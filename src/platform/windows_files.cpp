#include "platform/files.h"
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <string>

namespace tolvane {

namespace {

std::error_code system_code(DWORD value)
{
    return { static_cast<int>(value), std::system_category() };
}

WriteProblem problem_of(DWORD value)
{
    switch (value) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return WriteProblem::held;
    case ERROR_ACCESS_DENIED:
        return WriteProblem::no_right;
    case ERROR_WRITE_PROTECT:
        return WriteProblem::read_only;
    default:
        return WriteProblem::other;
    }
}

[[noreturn]] void fail(DWORD value, const std::filesystem::path& path)
{
    throw FileWriteError(problem_of(value), system_code(value), path);
}

// Virus scanners and indexers open a file for a moment after it changed: a refusal that
// may be theirs is tried again for about half a second before it counts.
template <typename Attempt> DWORD with_retries(Attempt attempt)
{
    DWORD error = 0;
    for (int round = 0; round < 10; ++round) {
        error = attempt();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED)
            return error;
        ::Sleep(50);
    }
    return error;
}

// Whether another program keeps the file from being replaced: what Excel does to a file it
// has open is a sharing violation for anyone who asks to write or delete it.
void check_not_held(const std::filesystem::path& path)
{
    const DWORD error = with_retries([&]() -> DWORD {
        const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return ::GetLastError();
        ::CloseHandle(probe);
        return 0;
    });
    if (error)
        fail(error, path);
}

// What stands at `path`: nothing (false), a regular file that may be replaced (true), or
// a refusal (thrown).
bool check_target(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return false;
        fail(error, path);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        throw FileWriteError(WriteProblem::link, {}, path);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        throw FileWriteError(WriteProblem::not_regular, {}, path);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        throw FileWriteError(WriteProblem::read_only, system_code(ERROR_ACCESS_DENIED), path);
    check_not_held(path);
    return true;
}

// The rename that replaces, written through to the disk before it returns.
void move_into_place(const std::filesystem::path& from, const std::filesystem::path& path, bool target_existed)
{
    const DWORD error = with_retries([&]() -> DWORD {
        return ::MoveFileExW(from.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            ? 0
            : ::GetLastError();
    });
    if (!error)
        return;
    // A file opened by another program without leave to delete it refuses the rename as
    // "access denied": the same probe as before tells it from a real want of rights.
    if (error == ERROR_ACCESS_DENIED && target_existed)
        check_not_held(path);
    fail(error, path);
}

} // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    std::wstring wide_mode;
    for (const char* c = mode; *c; ++c)
        wide_mode += static_cast<wchar_t>(*c);
    return ::_wfopen(path.c_str(), wide_mode.c_str());
}

std::FILE* create_new_file(const std::filesystem::path& path)
{
    // The C runtime of Windows knows no "x" in fopen's mode; O_EXCL works.
    const int fd = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file)
        ::_close(fd);
    return file;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
    const bool exists = check_target(path);
    const std::filesystem::path folder = path.parent_path();
    HANDLE file = INVALID_HANDLE_VALUE;
    std::filesystem::path name;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        name = folder
            / (path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-"
                + std::to_wstring(attempt) + L".tmp");
        file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            const DWORD error = ::GetLastError();
            fail(error, error == ERROR_ACCESS_DENIED ? (folder.empty() ? std::filesystem::path(".") : folder) : path);
        }
    }
    if (file == INVALID_HANDLE_VALUE)
        fail(ERROR_FILE_EXISTS, name);
    TemporaryFile temporary(name);
    DWORD error = 0;
    for (std::size_t done = 0; !error && done < bytes.size();) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file, bytes.data() + done, piece, &wrote, nullptr))
            error = ::GetLastError();
        done += wrote;
    }
    if (!error && !::FlushFileBuffers(file))
        error = ::GetLastError();
    ::CloseHandle(file);
    if (error)
        fail(error, path);
    move_into_place(temporary.path(), path, exists);
    temporary.release();
}

void replace_file(const std::filesystem::path& written, const std::filesystem::path& path)
{
    const bool exists = check_target(path);
    const HANDLE file = ::CreateFileW(
        written.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(::GetLastError(), written);
    const DWORD error = ::FlushFileBuffers(file) ? 0 : ::GetLastError();
    ::CloseHandle(file);
    if (error)
        fail(error, written);
    move_into_place(written, path, exists);
}

FileLock::Attempt FileLock::try_take(const std::filesystem::path& path)
{
    // No sharing: a second open fails with a sharing violation while this one lives.
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const bool held = ::GetLastError() == ERROR_SHARING_VIOLATION;
        return { nullptr, !held };
    }
    return { std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(file))), false };
}

FileLock::~FileLock()
{
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

} // namespace tolvane
