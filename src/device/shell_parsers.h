#pragma once
// Pure readers of what the device's shell commands print (uiautomator dump, wm size,
// dumpsys, monkey, getprop, ime), tested on captured output with its real quirks.
#include "device/device_backend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::shell {

// The text without blanks and line ends at either end.
std::string trim(std::string_view text);

// The tree from the output of `uiautomator dump /dev/tty`: from "<?xml" (or "<hierarchy")
// to the last "</hierarchy>", without the "UI hierchary dumped to: ..." line that follows.
// Output without a whole tree is returned as it is, for the tree parser to reject.
std::string extract_hierarchy(std::string_view output);

// `wm size`: "Physical size: WxH", and "Override size: WxH", which wins. Throws
// DeviceError when neither is there.
ScreenSize parse_wm_size(std::string_view output);

// The package in front from `dumpsys window windows` / `dumpsys window displays`
// (mCurrentFocus, then mFocusedApp) or `dumpsys activity activities`
// (mResumedActivity / ResumedActivity). Nothing when none is named (mCurrentFocus=null).
std::optional<std::string> parse_focused_package(std::string_view dumpsys_output);

// `monkey -p PKG -c android.intent.category.LAUNCHER 1`: true when it injected the event.
bool monkey_started(std::string_view output);

// "versionName=10.6.6" in `dumpsys package PKG`; "" when absent.
std::string parse_version_name(std::string_view dumpsys_output);

// A whole decimal number (a getprop value such as ro.build.version.sdk), blanks around it
// allowed; nothing otherwise.
std::optional<int> parse_integer(std::string_view text);

// `ime list -a -s`: true when the input method's id is one of the lines.
bool lists_input_method(std::string_view ime_list_output, std::string_view id);

} // namespace tolvane::shell
