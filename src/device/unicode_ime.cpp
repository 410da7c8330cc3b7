#include "device/unicode_ime.h"

#include "device/adb/adb_protocol.h"
#include "device/apk_choice.h"
#include "device/shell_parsers.h"

#include <sstream>

namespace tolvane {

UnicodeIme::UnicodeIme(DeviceShell& shell, std::string apk_root, DeviceLog log)
    : shell_(shell)
    , apk_root_(std::move(apk_root))
    , log_(std::move(log))
{
}

namespace {

// Where the operator's input method is noted while the UnicodeIME stands in for it.
constexpr const char* previous_note = "/data/local/tmp/tolvane-previous-ime";

bool usable(const std::string& method)
{
    return !method.empty() && method != "null" && method != unicode_ime_id;
}

} // namespace

std::string UnicodeIme::current()
{
    return shell::trim(shell_.run("settings get secure default_input_method"));
}

bool UnicodeIme::selected()
{
    return current() == unicode_ime_id;
}

bool UnicodeIme::put_back_left_over()
{
    if (!selected())
        return false;
    const std::string enabled = shell_.run("ime list -s");
    std::string replacement = shell::trim(shell_.run(std::string("cat ") + previous_note + " 2>/dev/null"));
    if (!usable(replacement) || !shell::lists_input_method(enabled, replacement)) {
        replacement.clear();
        std::istringstream lines(enabled);
        for (std::string line; std::getline(lines, line);) {
            line = shell::trim(line);
            if (usable(line)) {
                replacement = line;
                break;
            }
        }
    }
    if (replacement.empty())
        shell_.run("ime disable " + adb::sh_quote(unicode_ime_id));
    else
        shell_.run("ime set " + adb::sh_quote(replacement));
    shell_.run(std::string("rm -f ") + previous_note);
    if (log_)
        log_("已把上次运行留下的 Unicode 输入法换回" + (replacement.empty() ? "系统默认输入法" : replacement));
    return true;
}

void UnicodeIme::install(int sdk_level)
{
    if (shell::lists_input_method(shell_.run("ime list -a -s"), unicode_ime_id)) {
        installed_ = true;
        return;
    }
    auto apk = choose_settings_apk(find_settings_apks(apk_root_), sdk_level);
    if (!apk) {
        throw ImeUnavailable("未找到适合 Android SDK " + std::to_string(sdk_level)
            + " 的 Unicode 输入法安装包（Appium Settings，目录：" + (apk_root_.empty() ? "无" : apk_root_) + "）");
    }
    if (log_)
        log_("正在安装 Unicode 输入法（Appium Settings " + apk->version + "）...");
    try {
        shell_.install(apk->path, sdk_level >= 23);
    } catch (const InstallRefused& e) {
        throw ImeUnavailable(e.what());
    }
    if (!shell::lists_input_method(shell_.run("ime list -a -s"), unicode_ime_id))
        throw ImeUnavailable("Unicode 输入法安装后未在设备上登记");
    installed_ = true;
}

bool UnicodeIme::select(int sdk_level)
{
    const std::string before = current();
    if (before == unicode_ime_id)
        return false;
    if (!installed_)
        install(sdk_level);
    const std::string quoted = adb::sh_quote(unicode_ime_id);
    std::string output = shell_.run("ime enable " + quoted + ";ime set " + quoted);
    if (current() != unicode_ime_id)
        throw ImeUnavailable("无法启用 Unicode 输入法：" + shell::trim(output));
    // The method to set back is the one from before our first switch; a later switch only
    // undoes a change made while the handle was open.
    if (!previous_) {
        previous_ = before;
        if (usable(before))
            shell_.run("echo " + adb::sh_quote(before) + " > " + previous_note);
    }
    return true;
}

void UnicodeIme::restore()
{
    if (!previous_)
        return;
    const std::string previous = *previous_;
    previous_.reset();
    if (current() != unicode_ime_id)
        return; // someone chose another one since: leave it
    if (previous.empty() || previous == "null")
        shell_.run("ime disable " + adb::sh_quote(unicode_ime_id));
    else
        shell_.run("ime set " + adb::sh_quote(previous));
    shell_.run(std::string("rm -f ") + previous_note);
}

} // namespace tolvane
