#pragma once
// Environment: everything outside the program that a run, the window and tolvane-cli reach:
// the clock, the console, programs and processes, the run log, the device, and the settings
// that the process's environment variables make. The program's entries (the window's
// main() and tolvane-cli) build the process's own once, as a SystemEnvironment, and pass it
// down by reference; nothing else reads the process's environment. Tests build theirs from
// recording parts and settings of their own. Every part may be used from any thread; the
// device opener from the task's thread.
#include "engine/emulator.h"
#include "engine/run_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvane {

// The adb server port Tolvane uses unless a setting names another: its own, so that the
// emulator's manager, phone managers and other tools that start and kill the server on 5037
// never drop Tolvane's connection.
inline constexpr std::uint16_t own_adb_port = 15037;

// What the environment variables set.
struct EnvironmentSettings {
    // TOLVANE_TIME_SCALE: every pause and wait this many times shorter (the demo, end-to-end
    // tests); 1 unless a positive number.
    double time_scale = 1;
    // TOLVANE_SITE_URL: the product site's address in place of https://{TOLVANE_SITE_HOST}
    // (tests, the demo); empty: the site. Plain HTTP, to loopback only, needs it.
    std::string site_url;
    // The port of the adb server Tolvane starts and uses: TOLVANE_ADB_PORT, else
    // ANDROID_ADB_SERVER_PORT (adb's own), else own_adb_port. Never adb's usual 5037 by
    // default: other programs' adb servers live there, and an adb of another version kills the
    // server it finds on it.
    std::uint16_t adb_port = own_adb_port;
    // Where the device-side APKs are: TOLVANE_APK_DIR, apks/ beside the program, or
    // $HOME/.cache/tolvane/apks, the first folder that exists; empty when none does.
    std::filesystem::path apk_folder;
};

// The settings from the variables (a variable's value, nothing when unset) and the folder of
// the program's executable.
EnvironmentSettings read_settings(const std::function<std::optional<std::string>(const std::string& name)>& variable,
    const std::filesystem::path& program_folder);

struct Environment {
    Clock& clock;
    Console& console;
    ProcessLauncher& launcher;
    ProcessNames process_names;
    RunLog& run_log;
    DeviceOpener open_device;
    EnvironmentSettings settings {};
};

// The process's own: the settings read once from its environment variables, the clock
// (sped up by the time scale), standard output and error, the system's processes, the run
// log in "log" below the working directory, and the device reached through the adb server
// on the settings' port with the settings' APKs. One per process.
class SystemEnvironment {
public:
    SystemEnvironment();
    SystemEnvironment(const SystemEnvironment&) = delete;
    SystemEnvironment& operator=(const SystemEnvironment&) = delete;

    Environment& environment() { return environment_; }

private:
    EnvironmentSettings settings_;
    SystemClock clock_;
    StdConsole console_;
    SystemLauncher launcher_;
    RunLog run_log_;
    Environment environment_;
};

} // namespace tolvane
