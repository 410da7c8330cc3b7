#pragma once
// The start of every run on the device side: find or start the MuMu emulator, open the
// device handle at its ADB address (recovering through the emulator's own adb.exe until
// the device answers), and refresh the gallery's album. The Worker's operations of the
// same names delegate here. Everything runs on the run's task thread.
#include "device/adb/adb_client.h"
#include "device/device.h"
#include "engine/message_sink.h"
#include "engine/wechat_screens.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The emulator's ADB address.
inline constexpr const char* emulator_address = "127.0.0.1:7555";

// Opens the device handle at an address; the steps of bringing up the automation server
// go to the sink as log lines. Throws DeviceError on failure (see open_device). Given
// emulator_address, the program's own opener finds the emulator at MuMu 12's addresses
// too (open_emulator); Device::address() tells where.
using DeviceOpener = std::function<std::unique_ptr<Device>(const std::string& address, MessageSink& log)>;
// The exact executable file names of the running processes.
using ProcessNames = std::function<std::vector<std::string>()>;

// What the start-up needs from its surroundings.
struct EmulatorContext {
    MessageSink& sink;
    Clock& clock;
    ProcessLauncher& launcher;
    ProcessNames process_names;
    DeviceOpener open_device;
    // The adb server's port: the emulator's adb.exe is told it ("-P"), so that its
    // kill-server and devices reach Tolvane's own server and no other program's.
    std::uint16_t adb_port = adb::default_server_port;
};

// How long the connection may keep failing before the likely causes are named.
inline constexpr std::chrono::minutes connection_hint_after { 10 };

// The opener of the real program: open_device() through the adb server on that port
// (open_emulator() for emulator_address), on the clock, with the APKs of that folder. The
// launcher starts an adb server when none answers. Clock and launcher must outlive it.
DeviceOpener device_opener(Clock& clock, ProcessLauncher& launcher, std::uint16_t adb_port, std::string apk_folder);

// True when a running process's executable file name equals player_exe exactly (the same
// letters in the same case).
bool is_player_running(const ProcessNames& process_names, const std::string& player_exe);

// Starts the emulator when it is not running, pauses 10 s, then tries to open the device
// until it answers; after each failed attempt runs "adb.exe -P {port} kill-server", pauses
// 2 s and runs "adb.exe -P {port} devices" from player_dir (Tolvane's own server only). Each distinct reason of a
// failed attempt is logged once ("连接失败：{reason}，尝试重连..."); after 10 minutes of failures one pane line names
// the likely causes. A device found at another address than emulator_address is said so. Stores the screen size and
// returns the handle with an implicit wait of 20 s. Does not return while the device does not answer; a failure to
// start adb.exe leaves it.
std::unique_ptr<Device> start_player_app(EmulatorContext& context, const std::string& simulate_path,
    const std::string& player_exe, const std::string& player_dir, std::optional<int>& screen_width,
    std::optional<int>& screen_height);

// Has the gallery app refresh its album, then presses Home. Failures of the two taps are
// written to standard output and do not stop the run.
void refresh_picture(MessageSink& sink, Device& device, const WeChatScreens& screens);

} // namespace tolvane
