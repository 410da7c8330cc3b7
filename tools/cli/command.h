#pragma once
// The sub-command frame of tolvane-cli. A sub-command is a function from its arguments
// (those after its name, UTF-8) and the process's environment to an exit status,
// registered once with TOLVANE_CLI_COMMAND.
#include <string>
#include <vector>

namespace tolvane {
struct Environment;
}

namespace tolvane::cli {

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage; // e.g. "lookup WORKBOOK MESSAGE"
    const char* summary; // one line, shown by --help
    int (*run)(const Arguments& args, Environment& environment);
};

bool register_command(const Command& command);
const std::vector<Command>& commands();

} // namespace tolvane::cli

#define TOLVANE_CLI_COMMAND(id, ...)                                                                                   \
    static const bool tolvane_cli_registered_##id                                                                      \
        = ::tolvane::cli::register_command(::tolvane::cli::Command { __VA_ARGS__ })
