#pragma once
// The device's shell as the backends use it: a command run through the device's
// /system/bin/sh, and an APK installed. AdbShell (adb_shell.h) is the real one; tests give a
// fake that answers from a table and records every command.
#include "device/device_errors.h"

#include <chrono>
#include <string>

namespace tolvane {

// The device's package manager refused an APK; what() holds its answer.
class InstallRefused : public DeviceError {
public:
    using DeviceError::DeviceError;
};

class DeviceShell {
public:
    virtual ~DeviceShell() = default;
    // The device's serial (its ADB address).
    virtual const std::string& serial() const = 0;
    // Runs the command and returns what it printed (standard output, and standard error
    // where the device mixes them), line ends as LF. Throws adb::SocketTimeout when it
    // prints nothing more for the timeout, DeviceGone when the device cannot be reached.
    virtual std::string run(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(20))
        = 0;
    // Installs the APK at the path on this machine, replacing an older one; with grant, its
    // runtime permissions are granted too (Android 6 and later). Throws InstallRefused
    // when the package manager refuses it or the file cannot be read.
    virtual void install(const std::string& apk_path, bool grant) = 0;
};

} // namespace tolvane
