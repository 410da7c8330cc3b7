#pragma once
// The preferred backend: Appium's UiAutomator2 server, installed on the device when
// missing or of another version, started with `am instrument`, and reached on its device
// port 6790 through an ADB stream; one session. Text travels as JSON, so any Unicode text
// is typed as it stands. ServerWithFallback restarts it when it stops answering.
#include "device/adb/adb_client.h"
#include "device/automation_server.h"
#include "device/device_shell.h"
#include "device/shell_backend.h"
#include "device/uiautomator2_client.h"
#include "platform/clock.h"

#include <memory>
#include <string>

namespace tolvane {

struct UiAutomator2Options {
    // Where the server's APK pairs are; see apk_choice.h.
    std::string apk_root;
    int sdk_level = 0;
    // Receives a line for each installation.
    DeviceLog log;
    // How long the server may take to answer /status after it was started.
    std::chrono::seconds start_timeout { 30 };
};

class UiAutomator2Backend final : public AutomationServer {
public:
    UiAutomator2Backend(std::shared_ptr<adb::AdbClient> adb, std::shared_ptr<DeviceShell> shell, Clock& clock,
        UiAutomator2Options options);
    ~UiAutomator2Backend() override;

    std::string start() override;
    void stop() override;

    std::string name() const override { return "UiAutomator2"; }
    std::string dump_hierarchy() override;
    void tap(int x, int y) override;
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override;
    void type_text(const std::string& text) override;
    void press_key(int keycode) override;
    std::optional<std::string> current_package() override;
    void start_app(const std::string& package) override;
    ScreenSize screen_size() override;
    Record device_info() override;
    std::string run_shell(const std::string& command) override;

private:
    // The version of the pair now on the device, installed first when needed.
    std::string install_if_needed();
    std::string installed_version();
    // Polls /status until the server answers; learns its route prefix.
    void wait_for_status();
    void open_session();
    nlohmann::json session_call(
        const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

    std::shared_ptr<adb::AdbClient> adb_;
    std::shared_ptr<DeviceShell> shell_;
    Clock& clock_;
    UiAutomator2Options options_;
    UiAutomator2Client client_;
    // The app in front and app starts go through the shell, which the server does not slow.
    ShellBackend shell_backend_;
    std::string session_id_;
    adb::Socket instrument_; // the running `am instrument`: the server lives in it
};

} // namespace tolvane
