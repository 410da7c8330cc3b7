#include "shell.h"

#include "shell_words.h"

#include <optional>
#include <stdexcept>

namespace phonesim {

Task<std::string> ShellCall::read_input(std::size_t n)
{
    if (piped || !io.input)
        co_return std::string {};
    co_return co_await io.input->read(n);
}

Task<std::string> ShellCall::read_all_input()
{
    if (piped || !io.input)
        co_return input;
    std::string all;
    for (;;) {
        const std::string chunk = co_await read_input(1 << 20);
        if (chunk.empty())
            co_return all;
        all += chunk;
    }
}

namespace {

// A simple command with its redirections, and the operator after it (";", "&&", "||",
// "|", or "" at the end of the line).
struct SimpleCommand {
    std::vector<std::string> args;
    std::string out_file, in_file, next;
    bool append = false, drop_err = false, err_to_out = false;
};

// The simple command from tokens[i] on; nothing on a redirection without its file.
std::optional<SimpleCommand> next_command(const std::vector<ShellToken>& tokens, std::size_t& i, int status)
{
    SimpleCommand c;
    for (; i < tokens.size(); ++i) {
        const ShellToken& t = tokens[i];
        if (t.kind == ShellToken::Kind::word) {
            std::string w = t.text;
            for (std::size_t p; (p = w.find("$?")) != std::string::npos;)
                w.replace(p, 2, std::to_string(status));
            c.args.push_back(w);
        } else if (t.text == ">" || t.text == ">>" || t.text == "<" || t.text == "2>") {
            if (i + 1 >= tokens.size() || tokens[i + 1].kind != ShellToken::Kind::word)
                return std::nullopt;
            const std::string& target = tokens[++i].text;
            if (t.text == "<")
                c.in_file = target;
            else if (t.text == "2>")
                c.drop_err = target == "/dev/null";
            else
                c.out_file = target;
            c.append = c.append || t.text == ">>";
        } else if (t.text == "2>&1") {
            c.err_to_out = true;
        } else {
            c.next = tokens[i++].text;
            break;
        }
    }
    return c;
}

void redirect(Phone& phone, const SimpleCommand& c, ShellResult& r)
{
    if (c.err_to_out)
        r.out += std::exchange(r.err, {});
    if (c.drop_err)
        r.err.clear();
    if (c.out_file.empty() || c.out_file == "/dev/tty")
        return;
    if (c.out_file != "/dev/null")
        phone.put_file(c.out_file, (c.append ? phone.read_file(c.out_file).value_or("") : "") + r.out, false);
    r.out.clear();
}

Task<ShellResult> run_command(
    Device& device, const ShellIo& io, std::vector<std::string> args, std::string input, bool piped)
{
    if (args[0] == "sh" && args.size() >= 3 && args[1] == "-c")
        co_return co_await run_shell_line(device, args[2], io);
    const ShellCommand* command = find_shell_command(args[0]);
    if (!command)
        co_return shell_fail("/system/bin/sh: " + args[0] + ": inaccessible or not found\n", 127);
    const Profile& profile = device.phone().profile();
    using K = ShellCommand::Kind;
    co_await device.scheduler().sleep(command->kind == K::java ? profile.java_tool_seconds
            : command->kind == K::native                       ? profile.native_tool_seconds
                                                               : 0);
    ShellCall call { device, io, std::move(args), std::move(input), piped };
    if (command->run)
        co_return command->run(call);
    co_return co_await command->run_async(call);
}

} // namespace

Task<ShellResult> run_shell_line(Device& device, const std::string& line, const ShellIo& io)
{
    co_await device.scheduler().sleep(device.phone().faults().delay_ms / 1000.0);
    std::vector<ShellToken> tokens;
    try {
        tokens = split_shell_line(line);
    } catch (const std::runtime_error& e) {
        co_return shell_fail(std::string(e.what()) + "\n", 2);
    }
    ShellResult total;
    int status = 0; // "$?": each command line runs in a shell of its own
    std::string pipe_input, connector = ";";
    for (std::size_t i = 0; i < tokens.size() || connector == "|";) {
        auto c = next_command(tokens, i, status);
        if (!c)
            co_return shell_fail("/system/bin/sh: syntax error: newline unexpected\n", 2);
        const bool skip = (connector == "&&" && status != 0) || (connector == "||" && status == 0);
        std::string input = std::exchange(pipe_input, {});
        if (!c->in_file.empty() && c->in_file != "/dev/null") {
            auto content = device.phone().read_file(c->in_file);
            if (!content) {
                total.err += "/system/bin/sh: can't open '" + c->in_file + "': No such file or directory\n";
                status = 1;
                connector = c->next;
                continue;
            }
            input = *content;
        }
        if (c->args.empty() && c->next.empty() && connector != "|")
            break;
        ShellResult result;
        if (!skip && !c->args.empty()) {
            // The next command of a pipe, not the stream, reads what this one writes.
            const bool piped = connector == "|" || !c->in_file.empty() || c->next == "|";
            result = co_await run_command(device, io, std::move(c->args), std::move(input), piped);
            status = result.status;
        }
        redirect(device.phone(), *c, result);
        (c->next == "|" ? pipe_input : total.out) += result.out;
        total.err += result.err;
        total.status = status;
        total.instrumentation = total.instrumentation || result.instrumentation;
        if (result.instrumentation)
            total.instrumentation_generation = result.instrumentation_generation;
        connector = c->next;
        if (c->next.empty())
            break;
    }
    co_return total;
}

} // namespace phonesim
