#pragma once
// The command line and the console of a command-line program, in UTF-8 on every system.
// Per platform: posix_command_line.cpp, windows_command_line.cpp.
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

// The program's arguments, its name first, as UTF-8. Windows hands main() its arguments
// in the ANSI code page (GBK on a Chinese system); there they are read from the UTF-16
// command line instead.
std::vector<std::string> utf8_command_line(int argc, char** argv);

// Has the console show the UTF-8 bytes the program prints (Windows: its output code page,
// given back at exit); nothing to do elsewhere.
void use_utf8_console();

// Runs `stop` once the operator interrupts the program (Ctrl+C, SIGTERM; on Windows also
// Ctrl+Break and closing the console window). It runs on a thread of its own, never
// inside a signal handler; call once.
void on_interrupt(std::function<void()> stop);

} // namespace tolvane
