#include "device/shell_backend.h"

#include "device/adb/errors.h"
#include "device/shell_parsers.h"
#include "device/ui_tree.h"

#include <sstream>

namespace tolvane {

using adb::sh_quote;

namespace {

std::string trim(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

Record read_device_facts(adb::AdbClient& adb, const std::string& serial)
{
    const char* names[][2] = {
        { "model", "ro.product.model" },
        { "brand", "ro.product.brand" },
        { "manufacturer", "ro.product.manufacturer" },
        { "release", "ro.build.version.release" },
        { "sdk", "ro.build.version.sdk" },
    };
    std::string command;
    for (const auto& n : names)
        command += std::string(command.empty() ? "" : ";") + "getprop " + n[1];
    std::istringstream lines(adb::normalize_newlines(adb.shell(serial, command).output));
    Record record { { "serial", serial } };
    for (const auto& n : names) {
        std::string value;
        std::getline(lines, value);
        value = trim(value);
        if (std::string(n[0]) == "sdk") {
            try {
                record.emplace_back(n[0], std::stoi(value));
                continue;
            } catch (const std::exception&) {
            }
        }
        record.emplace_back(n[0], value);
    }
    return record;
}

int read_sdk_level(adb::AdbClient& adb, const std::string& serial)
{
    std::string text = trim(adb.shell(serial, "getprop ro.build.version.sdk").output);
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        throw DeviceError("无法读取设备的 Android 版本：" + text);
    }
}

ShellBackend::ShellBackend(std::shared_ptr<adb::AdbClient> adb, std::string serial)
    : adb_(std::move(adb))
    , serial_(std::move(serial))
{
}

std::string ShellBackend::run(const std::string& command, adb::AdbClient::Timeout timeout)
{
    return adb_->shell(serial_, command, timeout).output;
}

int ShellBackend::sdk_level()
{
    if (sdk_ == 0)
        sdk_ = read_sdk_level(*adb_, serial_);
    return sdk_;
}

std::string ShellBackend::dump_hierarchy()
{
    std::string output;
    try {
        // uiautomator waits up to 10 s for the screen to settle.
        output = run("uiautomator dump /dev/tty", adb::AdbClient::Timeout { 15000 });
    } catch (const adb::SocketTimeout& e) {
        throw LookFailed(std::string("读取屏幕内容超时：") + e.what());
    }
    std::string xml = shell::extract_hierarchy(output);
    if (xml.find("<hierarchy") == std::string::npos && output.find("ERROR") == std::string::npos) {
        // Some images cannot write to /dev/tty: dump to a file and read it back.
        xml = shell::extract_hierarchy(
            run("uiautomator dump /data/local/tmp/tolvane_dump.xml >/dev/null && cat /data/local/tmp/tolvane_dump.xml",
                adb::AdbClient::Timeout { 15000 }));
    }
    return xml;
}

void ShellBackend::tap(int x, int y)
{
    run("input tap " + std::to_string(x) + " " + std::to_string(y));
}

void ShellBackend::swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration)
{
    run("input swipe " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " "
        + std::to_string(y2) + " " + std::to_string(duration.count()));
}

void ShellBackend::type_text(const std::string& text)
{
    // Refuse before anything is cleared: a text that cannot be typed leaves the field as it was.
    auto steps = shell::input_steps(text);
    // Clear the focused field: to its end, then one Delete per character it holds.
    std::size_t length = 0;
    try {
        UiTree tree = UiTree::parse(dump_hierarchy());
        auto focused = tree.select(compile_xpath(XPath("//*[@focused='true']")));
        if (!focused.empty()) {
            std::string current = UiTree::info(focused.front()).text;
            // One Delete per UTF-16 unit: more than enough, as one removes a whole
            // character; extra ones at the start of the field do nothing.
            for (unsigned char c : current)
                length += ((c & 0xc0) != 0x80) + (c >= 0xf0);
        }
    } catch (const LookFailed&) {
        length = 64;
    }
    if (length > 0) {
        std::string keys = "input keyevent 123";
        for (std::size_t i = 0; i < length; ++i)
            keys += " 67";
        run(keys);
    }
    for (const auto& step : steps) {
        if (step.text.empty())
            run("input keyevent " + std::to_string(step.keycode));
        else
            run("input text " + sh_quote(step.text));
    }
}

void ShellBackend::press_key(int keycode)
{
    run("input keyevent " + std::to_string(keycode));
}

std::optional<std::string> ShellBackend::current_package()
{
    std::string windows = run(sdk_level() >= 29 ? "dumpsys window displays" : "dumpsys window windows");
    if (auto package = shell::parse_focused_package(windows))
        return package;
    return shell::parse_focused_package(run("dumpsys activity activities"));
}

void ShellBackend::start_app(const std::string& package)
{
    std::string output = run("monkey -p " + sh_quote(package) + " -c android.intent.category.LAUNCHER 1");
    if (!shell::monkey_started(output))
        throw DeviceError("无法启动应用 " + package + "：" + trim(output));
}

ScreenSize ShellBackend::screen_size()
{
    return shell::parse_wm_size(run("wm size"));
}

Record ShellBackend::device_info()
{
    Record record = read_device_facts(*adb_, serial_);
    ScreenSize size = screen_size();
    record.emplace_back("display", Record { { "width", size.width }, { "height", size.height } });
    record.emplace_back("backend", name());
    return record;
}

} // namespace tolvane
