#pragma once
// The preferred backend: Appium's UiAutomator2 server, installed on the device when
// missing or of another version, started with `am instrument`, and reached on its device
// port 6790 through an ADB stream; one session. Text travels as JSON, so any Unicode text
// is typed as it stands. ServerWithFallback restarts the server once when it stops
// answering and goes on over the shell backend after that.
#include "device/adb/adb_client.h"
#include "device/device_backend.h"
#include "device/shell_backend.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

// The server stopped answering (its port is closed, the stream broke, the session is
// gone); the device itself may still be there.
class ServerGone : public DeviceError {
public:
    using DeviceError::DeviceError;
};

// Where the APK pairs are: TOLVANE_APK_DIR, then apks/ beside the running executable, then
// $HOME/.cache/tolvane/apks; the first folder that exists, or "" when none does.
std::string find_apk_root();

struct ApkPair {
    std::string version; // "10.6.6"
    std::string server_apk; // full paths
    std::string test_apk;
};
// The pair for the SDK level from root/<version>/: the newest 8.x below 26 (9.0 and later
// need Android 8.0), the newest of all from 26. Throws DeviceError when none fits.
ApkPair choose_apks(const std::string& root, int sdk_level);

// "versionName=10.6.6" in `dumpsys package io.appium.uiautomator2.server`; "" when absent.
std::string parse_version_name(std::string_view dumpsys_output);

struct UiAutomator2Options {
    std::string apk_root;
    int sdk_level = 0;
    std::function<void(const std::string&)> log;
    // How long the server may take to answer /status after it was started.
    double start_timeout_seconds = 30;
};

class UiAutomator2Backend final : public DeviceBackend {
public:
    UiAutomator2Backend(
        std::shared_ptr<adb::AdbClient> adb, std::string serial, Clock& clock, UiAutomator2Options options);
    ~UiAutomator2Backend() override;

    // Installs when needed, starts the server and opens the session. Throws DeviceError
    // when it cannot be brought up.
    void start();
    // Stops the server on the device (only one automation service may run at a time).
    void stop();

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

private:
    void log(const std::string& line) const;
    // The version of the pair now on the device.
    std::string install_if_needed();
    void install_apk(const std::string& path);
    // One HTTP exchange with the server. Throws ServerGone when it does not answer.
    nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
        adb::AdbClient::Timeout timeout = adb::AdbClient::Timeout { 15000 });
    nlohmann::json session_call(
        const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
    std::string shell(const std::string& command);

    std::shared_ptr<adb::AdbClient> adb_;
    std::string serial_;
    Clock& clock_;
    UiAutomator2Options options_;
    ShellBackend shell_;
    std::string prefix_; // "" or "/wd/hub", as the server's version routes
    std::string session_id_;
    adb::Socket instrument_; // the running `am instrument`: the server lives in it
};

// The automation server with the shell as the way out: a server that stops answering is
// restarted once; when it stops again (or cannot be restarted) every later operation goes
// over the shell. Each step is a log line.
class ServerWithFallback final : public DeviceBackend {
public:
    // Starts the server; when that fails the handle begins on the shell at once.
    ServerWithFallback(std::shared_ptr<adb::AdbClient> adb, std::string serial, Clock& clock,
        UiAutomator2Options options, std::unique_ptr<DeviceBackend> shell);
    ~ServerWithFallback() override;

    std::string name() const override;
    std::string dump_hierarchy() override;
    void tap(int x, int y) override;
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override;
    void type_text(const std::string& text) override;
    void press_key(int keycode) override;
    std::optional<std::string> current_package() override;
    void start_app(const std::string& package) override;
    ScreenSize screen_size() override;
    Record device_info() override;

private:
    template <typename F> auto with_backend(F action) -> decltype(action(std::declval<DeviceBackend&>()));
    void log(const std::string& line) const;

    std::function<void(const std::string&)> log_;
    std::unique_ptr<UiAutomator2Backend> server_;
    std::unique_ptr<DeviceBackend> shell_;
    int restarts_ = 0;
};

} // namespace tolvane
