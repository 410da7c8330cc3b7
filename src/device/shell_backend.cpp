#include "device/shell_backend.h"

#include "device/adb/adb_protocol.h"
#include "device/adb/errors.h"
#include "device/input_text.h"
#include "device/shell_parsers.h"
#include "device/ui_tree.h"

#include <sstream>

namespace tolvane {

using adb::sh_quote;

namespace {

constexpr const char* dump_file = "/data/local/tmp/tolvane_dump.xml";
// uiautomator waits up to 10 s for the screen to settle.
constexpr auto dump_timeout = std::chrono::seconds(15);
// Deletes sent when the focused field cannot be read: more than a reply usually holds.
constexpr std::size_t blind_deletes = 64;
constexpr int keycode_move_end = 123;
constexpr int keycode_delete = 67;

// One Delete per UTF-16 unit of the text: more than enough, as one removes a whole
// character; extra ones at the start of the field do nothing.
std::size_t deletes_for(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        count += ((c & 0xc0) != 0x80) + (c >= 0xf0);
    return count;
}

} // namespace

Record read_device_facts(DeviceShell& shell)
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
    std::istringstream lines(shell.run(command));
    Record record { { "serial", shell.serial() } };
    for (const auto& n : names) {
        std::string value;
        std::getline(lines, value);
        value = shell::trim(value);
        auto number = std::string(n[0]) == "sdk" ? shell::parse_integer(value) : std::nullopt;
        if (number)
            record.emplace_back(n[0], *number);
        else
            record.emplace_back(n[0], value);
    }
    return record;
}

int read_sdk_level(DeviceShell& shell)
{
    std::string text = shell.run("getprop ro.build.version.sdk");
    if (auto level = shell::parse_integer(text))
        return *level;
    throw DeviceError("无法读取设备的 Android 版本：" + shell::trim(text));
}

ShellBackend::ShellBackend(std::shared_ptr<DeviceShell> shell, ShellOptions options)
    : shell_(std::move(shell))
    , log_(options.log)
    , ime_(*shell_, std::move(options.apk_root), std::move(options.log))
{
}

ShellBackend::~ShellBackend()
{
    try {
        ime_.restore();
    } catch (const DeviceError&) {
        // The device is gone; its input method stays as it is.
    }
}

std::string ShellBackend::run(const std::string& command, std::chrono::milliseconds timeout)
{
    return shell_->run(command, timeout);
}

int ShellBackend::sdk_level()
{
    if (sdk_ == 0)
        sdk_ = read_sdk_level(*shell_);
    return sdk_;
}

std::string ShellBackend::dump_hierarchy()
{
    // To a file, then read back: `uiautomator dump /dev/tty` needs a terminal, which a
    // shell without one (shell v2, exec) lacks on recent Android. The old file goes first,
    // so that a dump that fails can never be read as the screen of now.
    const std::string file = sh_quote(dump_file);
    std::string output;
    try {
        output = run("rm -f " + file + ";uiautomator dump " + file + ";cat " + file, dump_timeout);
    } catch (const adb::SocketTimeout& e) {
        throw LookFailed(std::string("读取屏幕内容超时：") + e.what());
    }
    return shell::extract_hierarchy(output);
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

std::optional<ElementInfo> ShellBackend::focused_field()
{
    UiTree tree = UiTree::parse(dump_hierarchy());
    auto focused = tree.select(compile_xpath(XPath("//*[@focused='true']")));
    if (focused.empty())
        return std::nullopt;
    return UiTree::info(focused.front());
}

std::optional<std::string> ShellBackend::focused_text()
{
    auto field = focused_field();
    if (!field)
        return std::nullopt;
    return field->text;
}

void ShellBackend::clear_field(const std::optional<std::string>& content)
{
    // Unknown content: delete blindly, the check after typing tells the outcome.
    const std::size_t deletes = content ? deletes_for(*content) : blind_deletes;
    if (deletes == 0)
        return;
    std::string keys = "input keyevent " + std::to_string(keycode_move_end);
    for (std::size_t i = 0; i < deletes; ++i)
        keys += " " + std::to_string(keycode_delete);
    run(keys);
}

void ShellBackend::check_typed(const std::string& text)
{
    std::optional<std::string> now;
    for (int attempt = 1;; ++attempt) {
        try {
            now = focused_text();
            break;
        } catch (const LookFailed& e) {
            if (attempt == 2)
                throw DeviceError(std::string("无法确认文字已输入：") + e.what());
        }
    }
    if (!now)
        throw DeviceError("输入文字后找不到获得焦点的输入框");
    if (*now != text)
        throw DeviceError("输入框中的文字与要输入的不符（应为“" + text + "”，实为“" + *now + "”）");
}

bool ShellBackend::select_ime()
{
    if (ime_unavailable_)
        return false;
    try {
        return ime_.select(sdk_level());
    } catch (const ImeUnavailable& e) {
        // Not tried again on this handle: an install that failed once fails again.
        ime_unavailable_ = e.what();
        if (log_)
            log_(std::string("Unicode 输入法不可用：") + e.what() + "，shell 方式只能输入 ASCII 字符");
        return false;
    }
}

void ShellBackend::between_passes()
{
    try {
        select_ime();
    } catch (const DeviceError&) {
        // The device did not answer: the first typing tries again, and the next step
        // reports the device's state.
    }
}

std::vector<std::string> ShellBackend::typing_commands(const std::string& text, bool& switched)
{
    switched = select_ime();
    if (!ime_unavailable_) {
        std::vector<std::string> commands;
        for (const auto& piece : unicode_input_pieces(text))
            commands.push_back("input text " + sh_quote(piece));
        return commands;
    }
    std::vector<std::string> commands;
    try {
        for (const auto& step : plain_input_steps(text)) {
            commands.push_back(step.text.empty() ? "input keyevent " + std::to_string(step.keycode)
                                                 : "input text " + sh_quote(step.text));
        }
    } catch (const DeviceError& refused) {
        throw DeviceError(std::string(refused.what()) + "（" + *ime_unavailable_ + "）");
    }
    return commands;
}

void ShellBackend::type_text(const std::string& text)
{
    std::optional<ElementInfo> field;
    bool readable = true;
    try {
        field = focused_field();
        if (!field)
            throw DeviceError("没有获得焦点的输入框，无法输入文字");
    } catch (const LookFailed&) {
        readable = false;
    }
    // Whatever refuses the text does so before the field is cleared.
    bool switched = false;
    const auto commands = typing_commands(text, switched);
    // Switching the input method can take the focus from the field: tapped again.
    if (switched && field)
        tap(field->bounds.center_x(), field->bounds.center_y());
    clear_field(readable && field ? std::optional<std::string>(field->text) : std::nullopt);
    for (const auto& command : commands)
        run(command);
    // An empty field may show its hint as its text: nothing to compare.
    if (!text.empty())
        check_typed(text);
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
        throw DeviceError("无法启动应用 " + package + "：" + shell::trim(output));
}

ScreenSize ShellBackend::screen_size()
{
    return shell::parse_wm_size(run("wm size"));
}

Record ShellBackend::device_info()
{
    Record record = read_device_facts(*shell_);
    ScreenSize size = screen_size();
    record.emplace_back("display", Record { { "width", size.width }, { "height", size.height } });
    record.emplace_back("backend", name());
    return record;
}

} // namespace tolvane
