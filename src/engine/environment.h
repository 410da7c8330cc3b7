#pragma once
// Environment: everything outside the program that a run reaches. The program's entries
// (the window's main() and tolvane-cli) build the process's own once, as a
// SystemEnvironment, and pass it down by reference; tests build theirs from recording
// parts. Every part may be used from any thread; the device opener from the task thread.
#include "engine/emulator.h"
#include "engine/run_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

namespace tolvane {

struct Environment {
    Clock& clock;
    Console& console;
    ProcessLauncher& launcher;
    ProcessNames process_names;
    RunLog& run_log;
    DeviceOpener open_device;
};

// The process's own: the clock (sped up by TOLVANE_TIME_SCALE), standard output and error,
// the system's processes, the run log in "log" below the working directory, and the
// device reached through the adb server. One per process.
class SystemEnvironment {
public:
    SystemEnvironment();
    SystemEnvironment(const SystemEnvironment&) = delete;
    SystemEnvironment& operator=(const SystemEnvironment&) = delete;

    Environment& environment() { return environment_; }

private:
    SystemClock clock_;
    StdConsole console_;
    SystemLauncher launcher_;
    RunLog run_log_;
    Environment environment_;
};

} // namespace tolvane
