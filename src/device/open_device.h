#pragma once
// Opening the device handle: reach the device through the adb server (connecting a TCP
// device such as "127.0.0.1:7555" when the server does not list it), then bring up the
// UiAutomator2 server on it with the plain shell as the way out.
#include "device/adb/adb_client.h"
#include "device/adb/adb_protocol.h"
#include "device/device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct OpenOptions {
    // The adb server's port.
    std::uint16_t adb_port = adb::default_server_port;
    // Starts an adb server on that port when none answers ("adb -P {port} start-server");
    // none: a server that does not answer is a failure at once. Must outlive the handle.
    ProcessLauncher* launcher = nullptr;
    // Receives one line for each installation and each change of the backend that serves
    // (automation server started, lost, back; shell serving). May be empty.
    DeviceLog log;
    // false: use the shell backend only.
    bool use_automation_server = true;
    // Where the device-side APKs are (apk_choice.h); empty: none, the shell serves.
    std::string apk_root;
    DeviceOptions device;
};

// Opens the handle to the device at the address (an adb serial). Throws DeviceGone with a
// Chinese message when the adb server cannot be reached or started, or the device is not
// there, offline or unauthorized; DeviceError when it does not answer as a device should.
std::unique_ptr<Device> open_device(const std::string& address, Clock& clock, OpenOptions options = {});

// The emulator's ADB addresses, tried in this order: the older MuMu's, then MuMu 12's
// first instance (further instances follow at +32).
inline constexpr std::array<const char*, 2> emulator_addresses { "127.0.0.1:7555", "127.0.0.1:16384" };

// Opens the emulator's device: the first of emulator_addresses that answers, else the one
// other emulator device (an "emulator-N" or a loopback address) that the adb server lists
// ready. Device::address() tells which. Throws DeviceGone naming every address tried when
// none answers or several other emulator devices are listed; other failures as
// open_device.
std::unique_ptr<Device> open_emulator(Clock& clock, OpenOptions options = {});

// The emulator devices (an "emulator-N" or a loopback address) in state "device" among
// the entries, in their order, other than those named.
std::vector<std::string> other_emulators(
    const std::vector<adb::DeviceEntry>& entries, const std::vector<std::string>& except);

} // namespace tolvane
