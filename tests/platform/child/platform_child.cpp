// A small program the Windows process tests start, copy and relaunch (the posix tests use
// the system's own programs for this).
//   platform_child sleep MS                  sleeps, then ends with 0
//   platform_child record FILE ARGS...       writes its folder, its own path and ARGS, one a line
//   platform_child relaunch FILE ARGS...     starts itself detached with "record FILE ARGS..."
//   platform_child exit N                    ends with status N
#include "platform/process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "platform/windows_text.h"
#endif

namespace {

// The arguments as UTF-8 (the narrow argv of the C runtime is in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv)
{
    std::vector<std::string> out;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        out.push_back(tolvane::windows::narrow(wide[i]));
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        out.emplace_back(argv[i]);
#endif
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    auto args = arguments(argc, argv);
    if (args.size() >= 2 && args[0] == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[1].c_str())));
        return 0;
    }
    if (args.size() >= 2 && args[0] == "exit")
        return std::atoi(args[1].c_str());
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
