#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/numbers.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

DesktopPrograms desktop_programs()
{
    return { "xdg-open", "xdg-open", "xdg-open" };
}

void force_end_processes(ProcessLauncher&, const std::string& image_name)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        throw FileError(std::string("无法读取进程列表：") + std::strerror(errno));
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        const std::optional<pid_t> pid = parse_number<pid_t>(name);
        if (!pid || *pid == self)
            continue;
        char link[4096];
        std::string exe_link = std::string("/proc/") + name + "/exe";
        ssize_t n = ::readlink(exe_link.c_str(), link, sizeof link - 1);
        if (n <= 0)
            continue;
        std::string exe(link, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.ends_with(deleted))
            exe.resize(exe.size() - deleted.size());
        auto slash = exe.find_last_of('/');
        if ((slash == std::string::npos ? exe : exe.substr(slash + 1)) == image_name)
            ::kill(*pid, SIGKILL);
    }
    ::closedir(proc);
}

std::optional<std::chrono::system_clock::time_point> file_creation_time(const std::filesystem::path& path)
{
    struct statx info { };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) != 0)
        return std::nullopt;
    const auto& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

void delete_file(const std::filesystem::path& path)
{
    if (::unlink(path.c_str()) != 0)
        throw FileError(std::string(std::strerror(errno)) + ": '" + path.string() + "'");
}

} // namespace tolvane
