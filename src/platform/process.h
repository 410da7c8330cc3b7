#pragma once
// Processes and threads of the operating system. Per-platform implementations live in
// posix_process.cpp and windows_process.cpp. All functions may be called from any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// The operating system's id of the calling thread (gettid on Linux, GetCurrentThreadId on
// Windows), as shown in log lines.
std::uint64_t current_thread_id();

// The file names of the executables of all running processes, exact (letter case kept,
// never truncated). Processes whose executable cannot be read are left out.
std::vector<std::string> running_process_names();

// Full path of the running program's own executable.
std::string own_executable_path();

// This process's environment as "NAME=value" entries, with the entries given in place of
// the same names (on Windows, names match in any letter case): what a program started with
// them gets.
std::vector<std::string> environment_with(const std::vector<std::string>& entries);

// Starts programs. Programs are started directly with their arguments, never through a
// command shell, so no character of a path or an argument is interpreted.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the program detached from this process (it outlives it) in working_dir
    // (empty: the current one). Throws FileError when the program cannot be started.
    virtual void start_detached(
        const std::string& program, const std::vector<std::string>& args, const std::string& working_dir)
        = 0;
    // Runs the program, its standard output and error going to ours, and waits for its
    // end. Returns its exit status. Throws FileError when it cannot be started.
    virtual int run_and_wait(const std::string& program, const std::vector<std::string>& args) = 0;
};

class SystemLauncher final : public ProcessLauncher {
public:
    // child_environment: entries "NAME=value" that the programs it starts get in place of
    // the same names of this process's environment (the rest they inherit); none: ours.
    explicit SystemLauncher(std::vector<std::string> child_environment = {});

    void start_detached(
        const std::string& program, const std::vector<std::string>& args, const std::string& working_dir) override;
    int run_and_wait(const std::string& program, const std::vector<std::string>& args) override;

private:
    std::vector<std::string> child_environment_;
};

// Ends the process at once with the status: no destructors, no flushing of Qt state.
[[noreturn]] void exit_process_now(int status);

} // namespace tolvane
