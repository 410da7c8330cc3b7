#pragma once
// The simulated /system/bin/sh: a command line is split as sh does (shell_words.h) and run
// command by command with `;`, `&&`, `||`, `|`, `>`, `>>`, `<`, `2>`, `2>&1` and `$?`;
// each command is a row of the table in shell_commands.cpp, a coroutine that takes the
// time the real tool takes on the phone's clock.
#include "device.h"

#include <string>
#include <vector>

namespace phonesim {

// One command of a line, as its implementation sees it.
struct ShellCall {
    Device& device;
    const ShellIo& io;
    std::vector<std::string> args; // args[0] is the command's name
    std::string input; // from a pipe or a redirection
    bool piped = false; // `input` is the command's input; the stream is not
    int sdk() const { return device.sdk(); }
    Phone& phone() { return device.phone(); }
    Scheduler::Wait wait(double seconds) { return device.scheduler().sleep(seconds); }
    // The whole input: the pipe's, or the stream's to its end.
    Task<std::string> read_all_input();
    // Up to n bytes of the stream's input; "" at its end.
    Task<std::string> read_input(std::size_t n);
};

struct ShellCommand {
    const char* name;
    // What starting it costs: sh's own builtins nothing, native tools little, Java tools a
    // virtual machine (profile.h).
    enum class Kind { builtin, native, java } kind;
    // Answers at once; or, for one that takes time or reads its input, run_async.
    ShellResult (*run)(ShellCall&);
    Task<ShellResult> (*run_async)(ShellCall&) = nullptr;
};

// The table of commands (shell_commands.cpp); null for a name it does not have.
const ShellCommand* find_shell_command(const std::string& name);

Task<ShellResult> run_shell_line(Device& device, const std::string& line, const ShellIo& io);

inline ShellResult shell_ok(std::string out = {})
{
    return { std::move(out), {}, 0 };
}

inline ShellResult shell_fail(std::string err, int status)
{
    return { {}, std::move(err), status };
}

} // namespace phonesim
