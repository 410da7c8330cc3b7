#include "device/open_device.h"

#include "device/adb/adb_client.h"
#include "device/adb/errors.h"
#include "device/shell_backend.h"
#include "device/uiautomator2_backend.h"

#include <algorithm>

namespace tolvane {

namespace {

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

[[noreturn]] void throw_for_state(const std::string& serial, const std::string& state)
{
    if (state == "unauthorized")
        throw DeviceError("设备 " + serial + " 未授权调试：请在设备上允许本机的 USB 调试后重试");
    if (state == "offline")
        throw DeviceError("设备 " + serial + " 处于离线状态");
    throw DeviceError("设备 " + serial + " 不可用（状态：" + state + "）");
}

// Makes sure the server lists the device in state "device". A TCP device that is not
// listed (a new server after kill-server knows none) is connected here.
void ensure_ready(adb::AdbClient& adb, const std::string& serial, Clock& clock)
{
    auto entry = find_entry(adb, serial);
    if ((!entry || entry->state == "offline") && is_network_address(serial)) {
        adb::ConnectResult result = adb.connect(serial);
        if (!result.connected)
            throw DeviceError("无法连接设备 " + serial + "：" + result.message);
        entry = find_entry(adb, serial);
    }
    // Right after a connect the device may still be shaking hands.
    for (int attempt = 0; entry && (entry->state == "connecting" || entry->state == "authorizing") && attempt < 25;
         ++attempt) {
        clock.sleep_seconds(0.2);
        entry = find_entry(adb, serial);
    }
    if (!entry)
        throw DeviceError("未找到设备 " + serial + "：ADB 服务的设备列表中没有它");
    if (entry->state != "device")
        throw_for_state(serial, entry->state);
}

} // namespace

std::unique_ptr<Device> open_device(const std::string& address, Clock& clock, OpenOptions options)
{
    auto adb = std::make_shared<adb::AdbClient>(options.adb_port ? options.adb_port : adb::default_server_port());
    try {
        ensure_ready(*adb, address, clock);
    } catch (const adb::ConnectionRefused& e) {
        throw DeviceError(std::string("无法连接 ADB 服务：") + e.what());
    }
    auto shell = std::make_unique<ShellBackend>(adb, address);
    // The device must answer before anything is installed on it.
    int sdk = shell->sdk_level();
    std::unique_ptr<DeviceBackend> backend;
    if (options.use_automation_server) {
        UiAutomator2Options server_options;
        server_options.apk_root = options.apk_root.empty() ? find_apk_root() : options.apk_root;
        server_options.log = options.log;
        server_options.sdk_level = sdk;
        backend = std::make_unique<ServerWithFallback>(adb, address, clock, server_options, std::move(shell));
    } else {
        backend = std::move(shell);
    }
    return std::make_unique<Device>(std::move(backend), clock, options.device);
}

} // namespace tolvane
