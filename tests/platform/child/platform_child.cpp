// A small program the Windows process tests start, copy and relaunch (the posix tests use
// the system's own programs for this).
//   platform_child sleep MS                  sleeps, then ends with 0
//   platform_child record FILE ARGS...       writes its folder, its own path and ARGS, one a line
//   platform_child relaunch FILE ARGS...     starts itself detached with "record FILE ARGS..."
//   platform_child exit N                    ends with status N
//   platform_child say WORDS...              writes each word on a line, to stdout and stderr in turn
#include "platform/command_line.h"
#include "platform/numbers.h"
#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    auto all = tolvane::utf8_command_line(argc, argv);
    const std::vector<std::string> args(all.begin() + 1, all.end());
    if (args.size() >= 2 && args[0] == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(tolvane::parse_number<int>(args[1]).value_or(0)));
        return 0;
    }
    if (args.size() >= 2 && args[0] == "exit")
        return tolvane::parse_number<int>(args[1]).value_or(64);
    if (args.size() >= 2 && args[0] == "say") {
        // Each word on a line of its own, to standard output and standard error in turn.
        for (std::size_t i = 1; i < args.size(); ++i) {
            std::FILE* stream = i % 2 ? stdout : stderr;
            std::fprintf(stream, "%s\n", args[i].c_str());
            std::fflush(stream);
        }
        return 0;
    }
    if (args.size() >= 2 && args[0] == "record") {
        const auto target = std::filesystem::path(std::u8string(args[1].begin(), args[1].end()));
        const auto temporary = std::filesystem::path(target).concat(".part");
        {
            std::ofstream out(temporary, std::ios::binary);
            const auto folder = std::filesystem::current_path().u8string();
            out << std::string(folder.begin(), folder.end()) << '\n' << tolvane::own_executable_path() << '\n';
            for (std::size_t i = 2; i < args.size(); ++i)
                out << '[' << args[i] << "]\n";
        }
        // Whole or not at all: the test polls for the file.
        std::filesystem::rename(temporary, target);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "relaunch") {
        std::vector<std::string> again { "record" };
        again.insert(again.end(), args.begin() + 1, args.end());
        tolvane::SystemLauncher().start_detached(tolvane::own_executable_path(), again, "");
        tolvane::exit_process_now(0);
    }
    return 64;
}
