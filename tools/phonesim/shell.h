#pragma once
// The simulated /system/bin/sh: a command line is split as sh does (shell_words.h) and run
// command by command with `;`, `&&`, `||`, `|`, `>`, `>>`, `<`, `2>`, `2>&1` and `$?`;
// each command is a row of the table in shell_commands.cpp. The turn is held throughout
// (device.h); a command that waits lets go of it.
#include "device.h"

#include <string>
#include <vector>

namespace phonesim {

// One command of a line, as its implementation sees it.
struct ShellCall {
    Device& device;
    Turn& turn;
    const ShellIo& io;
    std::vector<std::string> args; // args[0] is the command's name
    std::string input; // from a pipe or a redirection
    bool piped = false; // `input` is the command's input; the stream is not
    int sdk() const { return device.sdk(); }
    Phone& phone() { return device.phone(); }
    // The whole input: the pipe's or the stream's (read without the turn).
    std::string read_all_input();
    // Up to n bytes of the stream's input; empty at its end.
    std::string read_input(std::size_t n);
};

struct ShellCommand {
    const char* name;
    // What starting it costs: sh's own builtins nothing, native tools little, Java tools a
    // virtual machine (profile.h).
    enum class Kind { builtin, native, java } kind;
    ShellResult (*run)(ShellCall&);
};

// The table of commands (shell_commands.cpp); null for a name it does not have.
const ShellCommand* find_shell_command(const std::string& name);

ShellResult run_shell_line(Device& device, Turn& turn, const std::string& line, const ShellIo& io);

inline ShellResult shell_ok(std::string out = {})
{
    ShellResult r;
    r.out = std::move(out);
    return r;
}

inline ShellResult shell_fail(std::string err, int status)
{
    ShellResult r;
    r.err = std::move(err);
    r.status = status;
    return r;
}

} // namespace phonesim
