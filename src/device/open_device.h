#pragma once
// Opening the device handle: reach the device through the adb server (connecting a TCP
// device such as "127.0.0.1:7555" when the server does not list it), then bring up the
// UiAutomator2 server on it, or fall back to the plain shell backend.
#include "device/device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

struct OpenOptions {
    // The adb server's port; 0: ANDROID_ADB_SERVER_PORT or 5037.
    std::uint16_t adb_port = 0;
    // Receives one line for each step of the automation server's life cycle (installed,
    // started, restarted, fallen back to the shell). May be empty.
    std::function<void(const std::string&)> log;
    // false: use the shell backend only.
    bool use_automation_server = true;
    // Where the server's APKs are; empty: see find_apk_root().
    std::string apk_root;
    DeviceOptions device;
};

// Opens the handle to the device at the address (an adb serial). Throws DeviceError with
// a Chinese message when the adb server cannot be reached or started, the device is not
// there, offline or unauthorized, or does not answer.
std::unique_ptr<Device> open_device(const std::string& address, Clock& clock, OpenOptions options = {});

} // namespace tolvane
