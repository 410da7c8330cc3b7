#pragma once
// The fallback backend: plain shell commands over ADB (`uiautomator dump`, `input`,
// `dumpsys`, `monkey`). Slow (a Java process starts on the device for each step) and it
// cannot type non-ASCII text, but it needs nothing installed on the device.
#include "device/adb/adb_client.h"
#include "device/device_backend.h"

#include <memory>

namespace tolvane {

class ShellBackend final : public DeviceBackend {
public:
    ShellBackend(std::shared_ptr<adb::AdbClient> adb, std::string serial);

    std::string name() const override { return "shell"; }
    std::string dump_hierarchy() override;
    void tap(int x, int y) override;
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override;
    void type_text(const std::string& text) override;
    void press_key(int keycode) override;
    std::optional<std::string> current_package() override;
    void start_app(const std::string& package) override;
    ScreenSize screen_size() override;
    Record device_info() override;

    // The device's SDK level (ro.build.version.sdk), read once.
    int sdk_level();

private:
    std::string run(const std::string& command, adb::AdbClient::Timeout timeout = adb::AdbClient::Timeout { 20000 });

    std::shared_ptr<adb::AdbClient> adb_;
    std::string serial_;
    int sdk_ = 0;
};

// The device facts that both backends log: getprop values and the SDK level.
Record read_device_facts(adb::AdbClient& adb, const std::string& serial);
int read_sdk_level(adb::AdbClient& adb, const std::string& serial);

} // namespace tolvane
