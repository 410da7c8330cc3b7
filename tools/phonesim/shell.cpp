#include "shell.h"

#include "shell_words.h"

#include <stdexcept>

namespace phonesim {

std::string ShellCall::read_all_input()
{
    if (piped || !io.read_stdin)
        return input;
    std::string all;
    for (;;) {
        std::string chunk = read_input(1 << 20);
        if (chunk.empty())
            return all;
        all += chunk;
    }
}

std::string ShellCall::read_input(std::size_t n)
{
    if (piped || !io.read_stdin)
        return {};
    return turn.released([&] { return io.read_stdin(n); });
}

namespace {

struct Redirections {
    std::string out_file, in_file;
    bool append = false, drop_err = false, err_to_out = false;
};

ShellResult run_command(
    Device& device, Turn& turn, const ShellIo& io, std::vector<std::string> args, std::string input, bool piped)
{
    if (args[0] == "sh" && args.size() >= 3 && args[1] == "-c")
        return run_shell_line(device, turn, args[2], io);
    const ShellCommand* command = find_shell_command(args[0]);
    if (!command)
        return shell_fail("/system/bin/sh: " + args[0] + ": inaccessible or not found\n", 127);
    const Profile& profile = device.phone().profile();
    turn.wait(command->kind == ShellCommand::Kind::java   ? profile.java_tool_seconds
            : command->kind == ShellCommand::Kind::native ? profile.native_tool_seconds
                                                          : 0);
    ShellCall call { device, turn, io, std::move(args), std::move(input), piped };
    return command->run(call);
}

} // namespace

ShellResult run_shell_line(Device& device, Turn& turn, const std::string& line, const ShellIo& io)
{
    turn.wait(device.phone().faults().delay_ms / 1000.0);
    std::vector<ShellToken> tokens;
    try {
        tokens = split_shell_line(line);
    } catch (const std::runtime_error& e) {
        return shell_fail(std::string(e.what()) + "\n", 2);
    }
    ShellResult total;
    int status = 0; // "$?": each command line runs in a shell of its own
    std::string pipe_input;
    std::string connector = ";";
    std::size_t i = 0;
    while (i < tokens.size() || connector == "|") {
        std::vector<std::string> args;
        Redirections r;
        for (; i < tokens.size(); ++i) {
            const ShellToken& t = tokens[i];
            if (t.kind == ShellToken::Kind::word) {
                std::string w = t.text;
                for (std::size_t p; (p = w.find("$?")) != std::string::npos;)
                    w.replace(p, 2, std::to_string(status));
                args.push_back(w);
                continue;
            }
            if (t.text == ">" || t.text == ">>" || t.text == "<" || t.text == "2>") {
                if (i + 1 >= tokens.size() || tokens[i + 1].kind != ShellToken::Kind::word)
                    return shell_fail("/system/bin/sh: syntax error: newline unexpected\n", 2);
                const std::string target = tokens[++i].text;
                if (t.text == "<") {
                    r.in_file = target;
                } else if (t.text == "2>") {
                    r.drop_err = target == "/dev/null";
                } else {
                    r.out_file = target;
                    r.append = t.text == ">>";
                }
                continue;
            }
            if (t.text == "2>&1") {
                r.err_to_out = true;
                continue;
            }
            break; // an operator ends the simple command
        }
        const std::string next = i < tokens.size() ? tokens[i].text : std::string {};
        if (i < tokens.size())
            ++i;
        const bool skip = (connector == "&&" && status != 0) || (connector == "||" && status == 0);
        const bool piped = connector == "|" || !r.in_file.empty();
        std::string input = std::move(pipe_input);
        pipe_input.clear();
        if (!r.in_file.empty() && r.in_file != "/dev/null") {
            auto content = device.phone().read_file(r.in_file);
            if (!content) {
                total.err += "/system/bin/sh: can't open '" + r.in_file + "': No such file or directory\n";
                status = 1;
                connector = next;
                continue;
            }
            input = *content;
        }
        if (args.empty() && next.empty() && connector != "|")
            break;
        ShellResult result;
        if (!skip && !args.empty()) {
            // The next command of a pipe, not the stream, reads what this one writes.
            result = run_command(device, turn, io, std::move(args), std::move(input), piped || next == "|");
            status = result.status;
        }
        if (r.err_to_out) {
            result.out += result.err;
            result.err.clear();
        }
        if (r.drop_err)
            result.err.clear();
        if (!r.out_file.empty() && r.out_file != "/dev/tty") {
            if (r.out_file != "/dev/null") {
                const std::string before = r.append ? device.phone().read_file(r.out_file).value_or("") : "";
                device.phone().put_file(r.out_file, before + result.out);
            }
            result.out.clear();
        }
        if (next == "|")
            pipe_input = std::move(result.out);
        else
            total.out += result.out;
        total.err += result.err;
        total.status = status;
        if (result.instrumentation) {
            total.instrumentation = true;
            total.instrumentation_generation = result.instrumentation_generation;
        }
        connector = next;
        if (next.empty())
            break;
    }
    return total;
}

} // namespace phonesim
