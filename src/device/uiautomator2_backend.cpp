#include "device/uiautomator2_backend.h"

#include "device/adb/errors.h"
#include "device/http_message.h"
#include "device/shell_parsers.h"
#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvane {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* server_package = "io.appium.uiautomator2.server";
constexpr const char* test_package = "io.appium.uiautomator2.server.test";
// Written after an install, for images whose package manager does not report versions.
constexpr const char* version_marker = "/data/local/tmp/tolvane-uia2-version";
constexpr const char* instrument_command = "am instrument -w -e disableAnalytics true "
                                           "io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner";

std::vector<int> version_numbers(const std::string& version)
{
    std::vector<int> numbers;
    std::istringstream in(version);
    std::string part;
    while (std::getline(in, part, '.')) {
        try {
            numbers.push_back(std::stoi(part));
        } catch (const std::exception&) {
            return {};
        }
    }
    return numbers;
}

std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in)
        throw DeviceError("无法读取自动化服务的安装包：" + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string error_message(const json& answer)
{
    if (answer.is_object() && answer.contains("value") && answer["value"].is_object()) {
        const json& value = answer["value"];
        std::string error = value.value("error", "");
        std::string message = value.value("message", "");
        return message.empty() ? error : (error.empty() ? message : error + "：" + message);
    }
    return answer.dump().substr(0, 200);
}

} // namespace

std::string find_apk_root()
{
    std::vector<fs::path> candidates;
    if (const char* dir = std::getenv("TOLVANE_APK_DIR"); dir && *dir)
        candidates.emplace_back(dir);
    std::string exe = own_executable_path();
    if (!exe.empty())
        candidates.push_back(path_from_utf8(exe).parent_path() / "apks");
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(fs::path(home) / ".cache" / "tolvane" / "apks");
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (fs::is_directory(dir, ec))
            return path_to_utf8(dir);
    }
    return {};
}

ApkPair choose_apks(const std::string& root, int sdk_level)
{
    std::optional<ApkPair> best;
    std::vector<int> best_numbers;
    std::error_code ec;
    if (!root.empty()) {
        for (const auto& entry : fs::directory_iterator(path_from_utf8(root), ec)) {
            std::string version = path_to_utf8(entry.path().filename());
            auto numbers = version_numbers(version);
            if (numbers.empty() || (sdk_level < 26 && numbers[0] >= 9))
                continue;
            const auto server = entry.path() / ("appium-uiautomator2-server-v" + version + ".apk");
            const auto test = entry.path() / "appium-uiautomator2-server-debug-androidTest.apk";
            ApkPair pair { version, path_to_utf8(server), path_to_utf8(test) };
            if (!fs::is_regular_file(server, ec) || !fs::is_regular_file(test, ec))
                continue;
            if (!best || numbers > best_numbers) {
                best = pair;
                best_numbers = numbers;
            }
        }
    }
    if (!best)
        throw DeviceError("未找到适合 Android SDK " + std::to_string(sdk_level) + " 的自动化服务安装包（目录："
            + (root.empty() ? std::string("无") : root) + "）");
    return *best;
}

std::string parse_version_name(std::string_view dumpsys_output)
{
    auto pos = dumpsys_output.find("versionName=");
    if (pos == std::string_view::npos)
        return {};
    pos += 12;
    auto end = dumpsys_output.find_first_of(" \t\r\n", pos);
    return std::string(dumpsys_output.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
}

UiAutomator2Backend::UiAutomator2Backend(
    std::shared_ptr<adb::AdbClient> adb, std::string serial, Clock& clock, UiAutomator2Options options)
    : adb_(adb)
    , serial_(serial)
    , clock_(clock)
    , options_(std::move(options))
    , shell_(adb, serial)
{
}

UiAutomator2Backend::~UiAutomator2Backend() = default;

void UiAutomator2Backend::log(const std::string& line) const
{
    if (options_.log)
        options_.log(line);
}

std::string UiAutomator2Backend::shell(const std::string& command)
{
    return adb_->shell(serial_, command).output;
}

void UiAutomator2Backend::install_apk(const std::string& path)
{
    std::string bytes = read_whole_file(path);
    std::string grant = options_.sdk_level >= 23 ? " -g" : "";
    std::string output;
    auto features = adb_->features(serial_);
    if (std::find(features.begin(), features.end(), "cmd") != features.end()) {
        output = adb_->exec_with_input(
            serial_, "cmd package install -r" + grant + " -S " + std::to_string(bytes.size()), bytes);
    } else {
        const std::string remote = "/data/local/tmp/tolvane_server.apk";
        adb_->push(serial_, bytes, remote);
        output = shell("pm install -r" + grant + " " + remote);
        shell("rm -f " + remote);
    }
    if (output.find("Success") == std::string::npos)
        throw DeviceError("安装自动化服务失败：" + output.substr(0, 300));
}

std::string UiAutomator2Backend::install_if_needed()
{
    ApkPair pair = choose_apks(options_.apk_root, options_.sdk_level);
    std::string packages = shell(std::string("pm list packages ") + server_package);
    bool has_server = packages.find(std::string("package:") + server_package + "\n") != std::string::npos;
    bool has_test = packages.find(std::string("package:") + test_package + "\n") != std::string::npos;
    std::string installed;
    if (has_server) {
        installed = parse_version_name(shell(std::string("dumpsys package ") + server_package));
        if (installed.empty()) {
            installed = shell(std::string("cat ") + version_marker + " 2>/dev/null");
            while (
                !installed.empty() && (installed.back() == '\n' || installed.back() == '\r' || installed.back() == ' '))
                installed.pop_back();
        }
    }
    if (installed == pair.version && has_test)
        return pair.version;
    log("正在安装自动化服务 " + pair.version + (installed.empty() ? std::string() : "（设备上为 " + installed + "）")
        + "...");
    install_apk(pair.server_apk);
    install_apk(pair.test_apk);
    if (shell("pm list instrumentation").find(test_package) == std::string::npos)
        throw DeviceError("自动化服务安装后未在设备上登记");
    shell("echo " + adb::sh_quote(pair.version) + " > " + version_marker);
    log("自动化服务 " + pair.version + " 已安装");
    return pair.version;
}

void UiAutomator2Backend::start()
{
    const std::string version = install_if_needed();
    if (options_.sdk_level >= 28) {
        shell("settings put global hidden_api_policy_pre_p_apps 1;settings put global hidden_api_policy_p_apps 1;"
              "settings put global hidden_api_policy 1");
    }
    stop();
    instrument_ = adb_->open(serial_, std::string("shell:") + instrument_command);
    // The server answers /status once its HTTP server is up; older versions route under
    // /wd/hub.
    const auto deadline = clock_.steady_now()
        + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(options_.start_timeout_seconds));
    for (;;) {
        try {
            prefix_.clear();
            json status = call("GET", "/status", nullptr, adb::AdbClient::Timeout { 5000 });
            break;
        } catch (const ServerGone&) {
        } catch (const DeviceError& e) {
            if (std::string(e.what()).find("HTTP 404") == std::string::npos)
                throw;
            prefix_ = "/wd/hub";
            try {
                call("GET", "/status", nullptr, adb::AdbClient::Timeout { 5000 });
                break;
            } catch (const ServerGone&) {
            }
        }
        if (clock_.steady_now() >= deadline) {
            stop();
            throw DeviceError(
                "自动化服务启动后 " + std::to_string(static_cast<int>(options_.start_timeout_seconds)) + " 秒内无应答");
        }
        clock_.sleep_seconds(0.25);
    }
    json answer = call("POST", "/session",
        { { "capabilities",
            { { "firstMatch", json::array({ json::object() }) }, { "alwaysMatch", json::object() } } } });
    if (answer.contains("sessionId") && answer["sessionId"].is_string())
        session_id_ = answer["sessionId"].get<std::string>();
    else if (answer.contains("value") && answer["value"].is_object() && answer["value"].contains("sessionId"))
        session_id_ = answer["value"]["sessionId"].get<std::string>();
    else
        throw DeviceError("自动化服务未返回会话");
    try {
        // Busy screens must not stall every look for the default 10 s.
        session_call("POST", "/appium/settings", { { "settings", { { "waitForIdleTimeout", 100 } } } });
    } catch (const ServerGone&) {
        throw;
    } catch (const DeviceError&) {
    }
    log("自动化服务已启动（UiAutomator2 " + version + "）");
}

void UiAutomator2Backend::stop()
{
    session_id_.clear();
    instrument_.close();
    shell(std::string("am force-stop ") + server_package + ";am force-stop " + test_package);
}

json UiAutomator2Backend::call(
    const std::string& method, const std::string& path, const json& body, adb::AdbClient::Timeout timeout)
{
    std::string request = http::make_request(method, prefix_ + path, body.is_null() ? std::string() : body.dump());
    adb::Socket stream;
    try {
        stream = adb_->open(serial_, "tcp:6790", timeout);
    } catch (const adb::AdbFailure& e) {
        // The device refused the port: nothing listens there.
        throw ServerGone(std::string("自动化服务的端口未开放：") + e.what());
    }
    std::string received;
    std::optional<http::Response> response;
    try {
        stream.write_all(request);
        while (!response) {
            std::string part = stream.read_some();
            received += part;
            response = http::parse_response(received, part.empty());
        }
    } catch (const adb::SocketTimeout&) {
        throw;
    } catch (const ServerGone&) {
        throw;
    } catch (const DeviceError& e) {
        throw ServerGone(std::string("自动化服务无应答：") + e.what());
    }
    json answer;
    try {
        answer = response->body.empty() ? json::object() : json::parse(response->body);
    } catch (const json::exception&) {
        if (response->status >= 400)
            throw DeviceError("自动化服务出错（HTTP " + std::to_string(response->status) + "）");
        throw DeviceError("自动化服务的回答不是 JSON");
    }
    if (response->status >= 400) {
        std::string message = error_message(answer);
        if (message.find("invalid session id") != std::string::npos)
            throw ServerGone("自动化服务的会话已失效");
        if (message.find("AccessibilityNodeInfo") != std::string::npos)
            throw LookFailed(message);
        throw DeviceError("自动化服务出错（HTTP " + std::to_string(response->status) + "）：" + message);
    }
    return answer;
}

json UiAutomator2Backend::session_call(const std::string& method, const std::string& path, const json& body)
{
    if (session_id_.empty())
        throw ServerGone("自动化服务没有会话");
    return call(method, "/session/" + session_id_ + path, body);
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
    return shell_.current_package();
}

void UiAutomator2Backend::start_app(const std::string& package)
{
    shell_.start_app(package);
}

ScreenSize UiAutomator2Backend::screen_size()
{
    json answer = session_call("GET", "/window/current/size");
    const json& value = answer.contains("value") ? answer["value"] : answer;
    if (!value.is_object() || !value.contains("width") || !value.contains("height"))
        throw DeviceError("自动化服务未返回屏幕尺寸");
    return { value["width"].get<int>(), value["height"].get<int>() };
}

Record UiAutomator2Backend::device_info()
{
    Record record = read_device_facts(*adb_, serial_);
    ScreenSize size = screen_size();
    record.emplace_back("display", Record { { "width", size.width }, { "height", size.height } });
    record.emplace_back("backend", name());
    return record;
}

ServerWithFallback::ServerWithFallback(std::shared_ptr<adb::AdbClient> adb, std::string serial, Clock& clock,
    UiAutomator2Options options, std::unique_ptr<DeviceBackend> shell)
    : log_(options.log)
    , shell_(std::move(shell))
{
    server_ = std::make_unique<UiAutomator2Backend>(adb, serial, clock, options);
    try {
        server_->start();
    } catch (const DeviceError& e) {
        log(std::string("无法启动自动化服务：") + e.what() + "，改用 shell 方式操作设备");
        try {
            server_->stop();
        } catch (const DeviceError&) {
        }
        server_.reset();
    }
}

ServerWithFallback::~ServerWithFallback()
{
    if (server_) {
        try {
            server_->stop();
        } catch (const DeviceError&) {
            // The device is gone; nothing left to stop.
        }
    }
}

void ServerWithFallback::log(const std::string& line) const
{
    if (log_)
        log_(line);
}

std::string ServerWithFallback::name() const
{
    return server_ ? server_->name() : shell_->name();
}

template <typename F>
auto ServerWithFallback::with_backend(F action) -> decltype(action(std::declval<DeviceBackend&>()))
{
    if (!server_)
        return action(*shell_);
    try {
        return action(*server_);
    } catch (const ServerGone& e) {
        if (restarts_ == 0) {
            ++restarts_;
            log(std::string("自动化服务无应答（") + e.what() + "），正在重启...");
            try {
                server_->start();
                log("自动化服务已重启");
                return with_backend(action);
            } catch (const ServerGone&) {
            } catch (const LookFailed&) {
                throw;
            } catch (const DeviceError& restart_failure) {
                // When the device itself is lost, the shell below reports it.
                log(std::string("自动化服务重启失败：") + restart_failure.what());
            }
        }
        log("自动化服务再次停止，改用 shell 方式操作设备");
        try {
            server_->stop();
        } catch (const ServerGone&) {
        }
        server_.reset();
        return action(*shell_);
    }
}

std::string ServerWithFallback::dump_hierarchy()
{
    return with_backend([](DeviceBackend& b) { return b.dump_hierarchy(); });
}
void ServerWithFallback::tap(int x, int y)
{
    with_backend([&](DeviceBackend& b) { b.tap(x, y); });
}
void ServerWithFallback::swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration)
{
    with_backend([&](DeviceBackend& b) { b.swipe(x1, y1, x2, y2, duration); });
}
void ServerWithFallback::type_text(const std::string& text)
{
    with_backend([&](DeviceBackend& b) { b.type_text(text); });
}
void ServerWithFallback::press_key(int keycode)
{
    with_backend([&](DeviceBackend& b) { b.press_key(keycode); });
}
std::optional<std::string> ServerWithFallback::current_package()
{
    return with_backend([](DeviceBackend& b) { return b.current_package(); });
}
void ServerWithFallback::start_app(const std::string& package)
{
    with_backend([&](DeviceBackend& b) { b.start_app(package); });
}
ScreenSize ServerWithFallback::screen_size()
{
    return with_backend([](DeviceBackend& b) { return b.screen_size(); });
}
Record ServerWithFallback::device_info()
{
    return with_backend([](DeviceBackend& b) { return b.device_info(); });
}

} // namespace tolvane
