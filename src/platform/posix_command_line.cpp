#include "platform/command_line.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace tolvane {

namespace {

int interrupt_pipe[2] = { -1, -1 };

void write_interrupt(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(interrupt_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

std::vector<std::string> utf8_command_line(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_console() { }

void on_interrupt(std::function<void()> stop)
{
    // The handler only writes a byte; the watcher thread reads it and does the work.
    if (::pipe(interrupt_pipe) != 0)
        return;
    std::thread([stop = std::move(stop)] {
        char byte = 0;
        ssize_t n;
        do {
            n = ::read(interrupt_pipe[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1)
            stop();
    }).detach();
    std::signal(SIGINT, write_interrupt);
    std::signal(SIGTERM, write_interrupt);
}

} // namespace tolvane
