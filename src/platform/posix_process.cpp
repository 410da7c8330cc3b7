#include "platform/error.h"
#include "platform/posix_words.h"
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane {

std::uint64_t current_thread_id()
{
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

namespace {

std::string base_name(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string read_link(const std::string& path)
{
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0)
        return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::vector<std::string> argv_words(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words { program };
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

[[noreturn]] void throw_start_failure(const std::string& program, int error)
{
    throw FileError("无法启动程序 " + program + "：" + std::strerror(error));
}

} // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& entries)
{
    std::vector<std::string> all = entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& e : entries)
            replaced = replaced || std::string_view(e).starts_with(name);
        if (!replaced)
            all.emplace_back(text);
    }
    return all;
}

std::vector<std::string> running_process_names()
{
    std::vector<std::string> names;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return names;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '0' || *name > '9')
            continue;
        std::string dir = std::string("/proc/") + name;
        std::string exe = read_link(dir + "/exe");
        if (!exe.empty()) {
            const std::string deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.ends_with(deleted))
                exe.resize(exe.size() - deleted.size());
            names.push_back(base_name(exe));
            continue;
        }
        // Another user's process: its argv[0] is still readable and not truncated.
        std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
        std::string argv0;
        if (cmdline && std::getline(cmdline, argv0, '\0') && !argv0.empty())
            names.push_back(base_name(argv0));
    }
    ::closedir(proc);
    return names;
}

std::string own_executable_path()
{
    return read_link("/proc/self/exe");
}

SystemLauncher::SystemLauncher(std::vector<std::string> child_environment)
    : child_environment_(std::move(child_environment))
{
}

void SystemLauncher::start_detached(
    const std::string& program, const std::vector<std::string>& args, const std::string& working_dir)
{
    // A pipe with close-on-exec tells the parent whether exec succeeded; the double fork
    // leaves the program without a parent to wait for it.
    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0)
        throw_start_failure(program, errno);
    std::vector<std::string> words = argv_words(program, args);
    std::vector<std::string> environment = environment_with(child_environment_);
    auto argv = c_string_array(words);
    auto envp = c_string_array(environment);
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(status_pipe[0]);
        ::close(status_pipe[1]);
        throw_start_failure(program, error);
    }
    if (child == 0) {
        ::close(status_pipe[0]);
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        // The program outlives us and must not hold our standard streams: a caller reading
        // our output to its end (a pipe, a test) would otherwise wait for it too.
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(null_fd, fd);
            if (null_fd > 2)
                ::close(null_fd);
        }
        int error = 0;
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0)
            error = errno;
        if (error == 0) {
            ::execvpe(program.c_str(), argv.data(), envp.data());
            error = errno;
        }
        [[maybe_unused]] auto written = ::write(status_pipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status_pipe[1]);
    int error = 0;
    ssize_t n;
    do {
        n = ::read(status_pipe[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(status_pipe[0]);
    int ignored;
    ::waitpid(child, &ignored, 0);
    if (n == static_cast<ssize_t>(sizeof error) && error != 0)
        throw_start_failure(program, error);
}

int SystemLauncher::run_and_wait(const std::string& program, const std::vector<std::string>& args)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::string> words = argv_words(program, args);
    std::vector<std::string> environment = environment_with(child_environment_);
    auto argv = c_string_array(words);
    auto envp = c_string_array(environment);
    pid_t pid;
    int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (error != 0)
        throw_start_failure(program, error);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void exit_process_now(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace tolvane
