#include "run_program.h"

#include "platform/posix_words.h"
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& environment, std::chrono::seconds timeout)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> argv_words { program };
    argv_words.insert(argv_words.end(), args.begin(), args.end());
    std::vector<std::string> env_words = environment_with(environment);
    auto argv = c_string_array(argv_words);
    auto envp = c_string_array(env_words);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ProgramResult result;
    if (error != 0) {
        ::close(out[0]);
        result.output = "cannot start " + program + ": " + std::strerror(error);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timed_out = false;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            timed_out = true;
            break;
        }
        pollfd ready { out[0], POLLIN, 0 };
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    result.status = !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tolvane::test
