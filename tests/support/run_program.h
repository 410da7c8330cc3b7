#pragma once
// Runs a program the way an operator does from a console, for tests of whole programs
// (tolvane-cli, adb): its standard output and error together, its exit status.
#include <chrono>
#include <string>
#include <vector>

namespace tolvane::test {

struct ProgramResult {
    int status = -1; // the exit status; -1 when it was killed, timed out or never started
    std::string output; // standard output and error together, as written
};

// Runs the program (searched in PATH when it names no folder) with the arguments and
// extra environment entries ("NAME=value"). Waits at most the timeout, then kills it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& environment = {}, std::chrono::seconds timeout = std::chrono::seconds(60));

} // namespace tolvane::test
