#include "device/open_device.h"

#include "device/adb/adb_client.h"
#include "device/adb/errors.h"
#include "device/adb_shell.h"
#include "device/apk_choice.h"
#include "device/server_with_fallback.h"
#include "device/shell_backend.h"
#include "device/uiautomator2_backend.h"

#include <algorithm>

namespace tolvane {

namespace {

// Right after a connect the device may still be shaking hands.
constexpr int handshake_polls = 25;
constexpr auto handshake_poll = std::chrono::milliseconds(200);

std::optional<adb::DeviceEntry> find_entry(adb::AdbClient& adb, const std::string& serial)
{
    for (auto& entry : adb.devices()) {
        if (entry.serial == serial)
            return entry;
    }
    return std::nullopt;
}

bool is_network_address(const std::string& serial)
{
    return serial.find(':') != std::string::npos;
}

bool is_emulator_serial(const std::string& serial)
{
    return serial.starts_with("emulator-") || serial.starts_with("127.0.0.1:") || serial.starts_with("localhost:");
}

[[noreturn]] void throw_for_state(const std::string& serial, const std::string& state)
{
    if (state == "unauthorized")
        throw DeviceGone("设备 " + serial + " 未授权调试：请在设备上允许本机的 USB 调试后重试");
    if (state == "offline")
        throw DeviceGone("设备 " + serial + " 处于离线状态");
    throw DeviceGone("设备 " + serial + " 不可用（状态：" + state + "）");
}

// Makes sure the server lists the device in state "device". A TCP device that is not
// listed (a new server after kill-server knows none) is connected here.
void ensure_ready(adb::AdbClient& adb, const std::string& serial, Clock& clock)
{
    auto entry = find_entry(adb, serial);
    if ((!entry || entry->state == "offline") && is_network_address(serial)) {
        adb::ConnectResult result = adb.connect(serial);
        if (!result.connected)
            throw DeviceGone("无法连接设备 " + serial + "：" + result.message);
        entry = find_entry(adb, serial);
    }
    for (int poll = 0;
         entry && (entry->state == "connecting" || entry->state == "authorizing") && poll < handshake_polls; ++poll) {
        clock.sleep_for(handshake_poll);
        entry = find_entry(adb, serial);
    }
    if (!entry)
        throw DeviceGone("未找到设备 " + serial + "：ADB 服务的设备列表中没有它");
    if (entry->state != "device")
        throw_for_state(serial, entry->state);
}

std::shared_ptr<adb::AdbClient> make_client(const OpenOptions& options)
{
    return std::make_shared<adb::AdbClient>(options.adb_port,
        options.launcher ? adb::server_starter(*options.launcher, options.adb_port) : adb::AdbClient::ServerStarter {});
}

// The handle over a device that the server lists ready.
std::unique_ptr<Device> open_ready(
    std::shared_ptr<adb::AdbClient> adb, const std::string& address, Clock& clock, OpenOptions options)
{
    auto device_shell = std::make_shared<AdbShell>(adb, address);
    // The device must answer before anything is installed on it.
    const int sdk = read_sdk_level(*device_shell);
    const std::string& apk_root = options.apk_root;
    auto shell = std::make_unique<ShellBackend>(device_shell, ShellOptions { apk_root, options.log });
    // A run that died while the shell typed left its input method selected: the operator's
    // keyboard comes back before anything else.
    shell->put_back_left_over_input_method();
    std::unique_ptr<DeviceBackend> backend;
    if (options.use_automation_server) {
        UiAutomator2Options server_options;
        server_options.apk_root = apk_root;
        server_options.log = options.log;
        server_options.sdk_level = sdk;
        auto server = std::make_unique<UiAutomator2Backend>(adb, device_shell, clock, server_options);
        backend = std::make_unique<ServerWithFallback>(std::move(server), std::move(shell), clock, options.log);
    } else {
        backend = std::move(shell);
    }
    return std::make_unique<Device>(std::move(backend), clock, options.device, address);
}

} // namespace

std::vector<std::string> other_emulators(
    const std::vector<adb::DeviceEntry>& entries, const std::vector<std::string>& except)
{
    std::vector<std::string> found;
    for (const auto& entry : entries) {
        if (entry.state == "device" && is_emulator_serial(entry.serial)
            && std::find(except.begin(), except.end(), entry.serial) == except.end())
            found.push_back(entry.serial);
    }
    return found;
}

std::unique_ptr<Device> open_device(const std::string& address, Clock& clock, OpenOptions options)
{
    auto adb = make_client(options);
    ensure_ready(*adb, address, clock);
    return open_ready(adb, address, clock, std::move(options));
}

std::unique_ptr<Device> open_emulator(Clock& clock, OpenOptions options)
{
    auto adb = make_client(options);
    const std::vector<std::string> known(emulator_addresses.begin(), emulator_addresses.end());
    std::optional<std::string> chosen;
    std::string failures;
    for (const std::string& address : known) {
        try {
            ensure_ready(*adb, address, clock);
            chosen = address;
            break;
        } catch (const adb::ConnectionRefused&) {
            throw; // no adb server: no address can answer
        } catch (const DeviceGone& e) {
            failures += std::string(failures.empty() ? "" : "；") + e.what();
        }
    }
    if (!chosen) {
        auto others = other_emulators(adb->devices(), known);
        if (others.size() > 1)
            throw DeviceGone(failures + "；ADB 服务列出了多个其他模拟器设备，无法确定使用哪一个");
        if (others.empty())
            throw DeviceGone(failures);
        chosen = others.front();
    }
    return open_ready(adb, *chosen, clock, std::move(options));
}

} // namespace tolvane
