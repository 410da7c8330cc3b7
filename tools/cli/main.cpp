// tolvane-cli: runs what the window runs, without a window.
#include "command.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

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

namespace {

#ifdef _WIN32
UINT console_code_page = 0;

void restore_console_code_page()
{
    if (console_code_page)
        SetConsoleOutputCP(console_code_page);
}
#endif

// The command line as UTF-8. Windows hands C programs their arguments in the ANSI code
// page (GBK on a Chinese system), so there they come from Qt, which reads the UTF-16 one;
// the console is switched to UTF-8 for our lines and back at the end.
std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    std::vector<std::string> out;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    console_code_page = GetConsoleOutputCP();
    if (console_code_page && SetConsoleOutputCP(CP_UTF8))
        std::atexit(&restore_console_code_page);
    for (const QString& argument : QCoreApplication::arguments())
        out.push_back(argument.toStdString());
#else
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i]);
#endif
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tolvane::cli;
    QCoreApplication app(argc, argv);
    const auto arguments = utf8_arguments(argc, argv);
    if (arguments.size() < 2) {
        print_help(stderr);
        return 2;
    }
    const std::string& first = arguments[1];
    if (first == "--version" || first == "-V") {
        std::printf("tolvane-cli %s\n", TOLVANE_VERSION);
        return 0;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        print_help(stdout);
        return 0;
    }
    for (const auto& command : commands()) {
        if (first == command.name)
            return command.run(Arguments(arguments.begin() + 2, arguments.end()));
    }
    std::fprintf(stderr, "未知命令：%s\n\n", first.c_str());
    print_help(stderr);
    return 2;
}
