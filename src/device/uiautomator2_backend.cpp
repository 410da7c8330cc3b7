#include "device/uiautomator2_backend.h"

#include "device/adb/adb_protocol.h"
#include "device/adb/errors.h"
#include "device/apk_choice.h"
#include "device/shell_parsers.h"

namespace tolvane {

using json = nlohmann::json;

namespace {

constexpr const char* server_package = "io.appium.uiautomator2.server";
constexpr const char* test_package = "io.appium.uiautomator2.server.test";
// Written after an install, for images whose package manager does not report versions.
constexpr const char* version_marker = "/data/local/tmp/tolvane-uia2-version";
constexpr const char* instrument_command = "am instrument -w -e disableAnalytics true "
                                           "io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner";
constexpr auto status_timeout = std::chrono::seconds(5);
constexpr auto status_poll = std::chrono::milliseconds(250);
// Busy screens must not stall a look for the server's default 10 s of waiting for idle.
constexpr int wait_for_idle_ms = 100;

bool lists_package(const std::string& pm_list, const std::string& package)
{
    return pm_list.find("package:" + package + "\n") != std::string::npos;
}

} // namespace

UiAutomator2Backend::UiAutomator2Backend(
    std::shared_ptr<adb::AdbClient> adb, std::shared_ptr<DeviceShell> shell, Clock& clock, UiAutomator2Options options)
    : adb_(adb)
    , shell_(shell)
    , clock_(clock)
    , options_(std::move(options))
    , client_(adb, shell->serial())
    , shell_backend_(shell, ShellOptions {})
{
}

UiAutomator2Backend::~UiAutomator2Backend() = default;

std::string UiAutomator2Backend::installed_version()
{
    std::string packages = shell_->run(std::string("pm list packages ") + server_package);
    if (!lists_package(packages, server_package) || !lists_package(packages, test_package))
        return {};
    std::string version = shell::parse_version_name(shell_->run(std::string("dumpsys package ") + server_package));
    if (version.empty())
        version = shell::trim(shell_->run(std::string("cat ") + version_marker + " 2>/dev/null"));
    return version;
}

std::string UiAutomator2Backend::install_if_needed()
{
    auto pair = choose_server_apks(find_server_apks(options_.apk_root), options_.sdk_level);
    if (!pair) {
        throw DeviceError("未找到适合 Android SDK " + std::to_string(options_.sdk_level) + " 的自动化服务安装包（目录："
            + (options_.apk_root.empty() ? std::string("无") : options_.apk_root) + "）");
    }
    const std::string installed = installed_version();
    if (installed == pair->version)
        return pair->version;
    if (options_.log) {
        options_.log("正在安装自动化服务 " + pair->version
            + (installed.empty() ? std::string() : "（设备上为 " + installed + "）") + "...");
    }
    const bool grant = options_.sdk_level >= 23;
    shell_->install(pair->server_apk, grant);
    shell_->install(pair->test_apk, grant);
    if (shell_->run("pm list instrumentation").find(test_package) == std::string::npos)
        throw DeviceError("自动化服务安装后未在设备上登记");
    shell_->run("echo " + adb::sh_quote(pair->version) + " > " + version_marker);
    if (options_.log)
        options_.log("自动化服务 " + pair->version + " 已安装");
    return pair->version;
}

void UiAutomator2Backend::wait_for_status()
{
    const auto deadline = clock_.steady_now() + options_.start_timeout;
    for (;;) {
        try {
            client_.set_prefix("");
            client_.call("GET", "/status", nullptr, status_timeout);
            return;
        } catch (const HttpStatusError& e) {
            if (e.status() != 404)
                throw;
            // Older versions route under /wd/hub.
            try {
                client_.set_prefix("/wd/hub");
                client_.call("GET", "/status", nullptr, status_timeout);
                return;
            } catch (const ServerGone&) {
            }
        } catch (const ServerGone&) {
            // Not listening yet.
        } catch (const adb::SocketTimeout&) {
            // Listening, but not answering yet.
        }
        if (clock_.steady_now() >= deadline) {
            throw DeviceError("自动化服务启动后 " + std::to_string(options_.start_timeout.count()) + " 秒内无应答");
        }
        clock_.sleep_for(status_poll);
    }
}

void UiAutomator2Backend::open_session()
{
    json answer = client_.call("POST", "/session",
        { { "capabilities",
            { { "firstMatch", json::array({ json::object() }) }, { "alwaysMatch", json::object() } } } });
    const json* id = nullptr;
    if (answer.contains("sessionId"))
        id = &answer["sessionId"];
    else if (answer.contains("value") && answer["value"].is_object() && answer["value"].contains("sessionId"))
        id = &answer["value"]["sessionId"];
    if (!id || !id->is_string())
        throw DeviceError("自动化服务未返回会话");
    session_id_ = id->get<std::string>();
    try {
        session_call("POST", "/appium/settings", { { "settings", { { "waitForIdleTimeout", wait_for_idle_ms } } } });
    } catch (const HttpStatusError&) {
        // A server without the setting still serves, only slower on busy screens.
    }
}

std::string UiAutomator2Backend::start()
{
    const std::string version = install_if_needed();
    if (options_.sdk_level >= 28) {
        shell_->run("settings put global hidden_api_policy_pre_p_apps 1;settings put global hidden_api_policy_p_apps 1;"
                    "settings put global hidden_api_policy 1");
    }
    stop();
    instrument_ = adb_->open(shell_->serial(), std::string("shell:") + instrument_command);
    try {
        wait_for_status();
        open_session();
    } catch (const DeviceError&) {
        // Half started is not started: leave the device to the shell's dumps.
        try {
            stop();
        } catch (const DeviceError&) {
            // The first failure tells more.
        }
        throw;
    }
    return "UiAutomator2 " + version;
}

void UiAutomator2Backend::stop()
{
    session_id_.clear();
    instrument_.close();
    shell_->run(std::string("am force-stop ") + server_package + ";am force-stop " + test_package);
}

json UiAutomator2Backend::session_call(const std::string& method, const std::string& path, const json& body)
{
    if (session_id_.empty())
        throw ServerGone("自动化服务没有会话");
    return client_.call(method, "/session/" + session_id_ + path, body);
}

std::string UiAutomator2Backend::dump_hierarchy()
{
    json answer;
    try {
        answer = session_call("GET", "/source");
    } catch (const adb::SocketTimeout& e) {
        throw LookFailed(std::string("读取屏幕内容超时：") + e.what());
    }
    if (!answer.contains("value") || !answer["value"].is_string())
        throw LookFailed("自动化服务未返回屏幕内容");
    return answer["value"].get<std::string>();
}

void UiAutomator2Backend::tap(int x, int y)
{
    session_call("POST", "/appium/gestures/click", { { "offset", { { "x", x }, { "y", y } } } });
}

void UiAutomator2Backend::swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration)
{
    json actions = json::array({
        { { "type", "pointerMove" }, { "duration", 0 }, { "origin", "viewport" }, { "x", x1 }, { "y", y1 } },
        { { "type", "pointerDown" }, { "button", 0 } },
        { { "type", "pointerMove" }, { "duration", duration.count() }, { "origin", "viewport" }, { "x", x2 },
            { "y", y2 } },
        { { "type", "pointerUp" }, { "button", 0 } },
    });
    session_call("POST", "/actions",
        { { "actions",
            json::array({ { { "type", "pointer" }, { "id", "finger1" },
                { "parameters", { { "pointerType", "touch" } } }, { "actions", actions } } }) } });
}

void UiAutomator2Backend::type_text(const std::string& text)
{
    // As JSON data: no character of the text is interpreted on the way.
    session_call("POST", "/keys", { { "text", text }, { "replace", true } });
}

void UiAutomator2Backend::press_key(int keycode)
{
    session_call("POST", "/appium/device/press_keycode", { { "keycode", keycode } });
}

std::optional<std::string> UiAutomator2Backend::current_package()
{
    return shell_backend_.current_package();
}

void UiAutomator2Backend::start_app(const std::string& package)
{
    shell_backend_.start_app(package);
}

ScreenSize UiAutomator2Backend::screen_size()
{
    json answer = session_call("GET", "/window/current/size");
    const json& value = answer.contains("value") ? answer["value"] : answer;
    if (!value.is_object() || !value.contains("width") || !value.contains("height") || !value["width"].is_number()
        || !value["height"].is_number())
        throw DeviceError("自动化服务未返回屏幕尺寸");
    return { value["width"].get<int>(), value["height"].get<int>() };
}

std::string UiAutomator2Backend::run_shell(const std::string& command)
{
    return shell_->run(command);
}

Record UiAutomator2Backend::device_info()
{
    Record record = read_device_facts(*shell_);
    ScreenSize size = screen_size();
    record.emplace_back("display", Record { { "width", size.width }, { "height", size.height } });
    record.emplace_back("backend", name());
    return record;
}

} // namespace tolvane
