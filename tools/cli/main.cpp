// tolvane-cli: runs what the window runs, without a window.
#include "command.h"

#include "app/product_settings.h"
#include "engine/environment.h"
#include "engine/run_stats.h"
#include "platform/command_line.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace tolvane::cli {

namespace {
std::vector<Command>& registry()
{
    static std::vector<Command> list;
    return list;
}

void print_help(std::FILE* out)
{
    std::fprintf(out, "用法: tolvane-cli <命令> [参数]\n\n命令:\n");
    auto sorted = commands();
    std::sort(sorted.begin(), sorted.end(),
        [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : sorted)
        std::fprintf(out, "  %-34s %s\n", c.usage, c.summary);
    std::fprintf(out, "\n  %-34s %s\n  %-34s %s\n", "--version", "显示版本", "--help", "显示本帮助");
}

int run_command(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2) {
        print_help(stderr);
        return 2;
    }
    const std::string& first = arguments[1];
    if (first == "--version" || first == "-V") {
        std::printf("tolvane-cli %s\n", product_version().toUtf8().constData());
        return 0;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        print_help(stdout);
        return 0;
    }
    for (const auto& command : commands()) {
        if (first == command.name) {
            SystemEnvironment system;
            system.environment().run_log.keep_stats_in(stats_folder_name);
            return command.run(Arguments(arguments.begin() + 2, arguments.end()), system.environment());
        }
    }
    std::fprintf(stderr, "未知命令：%s\n\n", first.c_str());
    print_help(stderr);
    return 2;
}

} // namespace

bool register_command(const Command& command)
{
    registry().push_back(command);
    return true;
}

const std::vector<Command>& commands()
{
    return registry();
}

} // namespace tolvane::cli

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tolvane::use_utf8_console();
    // The top of the program: a failure no command caught is said, and the status tells.
    try {
        return tolvane::cli::run_command(tolvane::utf8_command_line(argc, argv));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "错误：%s\n", failure.what());
        return 1;
    }
}
