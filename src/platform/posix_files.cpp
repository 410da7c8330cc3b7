#include "platform/files.h"
#include "platform/temporary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

[[noreturn]] void throw_write_error(WriteProblem problem, std::error_code code, const std::filesystem::path& path)
{
    throw FileWriteError(problem, code, path);
}

std::error_code errno_code(int value)
{
    return { value, std::generic_category() };
}

WriteProblem problem_of(int value)
{
    switch (value) {
    case EACCES:
    case EPERM:
        return WriteProblem::no_right;
    case EROFS:
        return WriteProblem::read_only;
    case ETXTBSY:
    case EBUSY:
        return WriteProblem::held;
    default:
        return WriteProblem::other;
    }
}

[[noreturn]] void fail(int value, const std::filesystem::path& path)
{
    throw_write_error(problem_of(value), errno_code(value), path);
}

// What stands at `path`: nothing (false), a regular file that may be replaced (true, its
// status in `existing`), or a refusal (thrown).
bool check_target(const std::filesystem::path& path, struct stat& existing)
{
    if (::lstat(path.c_str(), &existing) != 0) {
        if (errno == ENOENT)
            return false;
        fail(errno, path);
    }
    if (S_ISLNK(existing.st_mode))
        throw_write_error(WriteProblem::link, {}, path);
    if (!S_ISREG(existing.st_mode))
        throw_write_error(WriteProblem::not_regular, {}, path);
    // A file nobody may write was made read-only on purpose; a rename would not ask.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw_write_error(WriteProblem::read_only, errno_code(EACCES), path);
    if (::access(path.c_str(), W_OK) != 0)
        fail(errno, path);
    return true;
}

void sync_folder(const std::filesystem::path& folder)
{
    // The rename itself reaches the disk with the folder. Best effort: some file systems
    // refuse to sync a folder, and the data is safe already.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void rename_into_place(TemporaryFile& temporary, const std::filesystem::path& path)
{
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        fail(errno, path);
    temporary.release();
    sync_folder(path.parent_path());
}

} // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

std::FILE* create_new_file(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
    struct stat existing { };
    const bool exists = check_target(path, existing);
    const std::filesystem::path folder = path.parent_path();
    int fd = -1;
    std::filesystem::path name;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        name = folder
            / (path.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp");
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            fail(errno, errno == EACCES || errno == EPERM ? (folder.empty() ? "." : folder) : path);
    }
    if (fd < 0)
        fail(EEXIST, name);
    TemporaryFile temporary(name);
    int error = 0;
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0)
        error = errno;
    for (std::size_t done = 0; !error && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR)
            error = errno;
        else if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error)
        fail(error, path);
    rename_into_place(temporary, path);
}

void replace_file(const std::filesystem::path& written, const std::filesystem::path& path)
{
    struct stat existing { };
    check_target(path, existing);
    const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, written);
    const int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    if (error)
        fail(error, written);
    if (::rename(written.c_str(), path.c_str()) != 0)
        fail(errno, path);
    sync_folder(path.parent_path());
}

FileLock::Attempt FileLock::try_take(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return { nullptr, true };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return { nullptr, !held };
    }
    return { std::unique_ptr<FileLock>(new FileLock(fd)), false };
}

FileLock::~FileLock()
{
    ::close(static_cast<int>(handle_));
}

} // namespace tolvane
