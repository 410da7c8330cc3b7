#pragma once
// Pure readers of what the device's shell commands print (uiautomator dump, wm size,
// dumpsys, monkey), and the encoding of text for `input text`. Tested on captured output.
#include "device/device_backend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::shell {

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

// The steps that type text with `input`: a piece for `input text`, or a key code (Enter
// for a line break, Tab). Throws DeviceError with a Chinese message when the text holds a
// character that `input text` cannot type (anything outside printable ASCII).
struct InputStep {
    std::string text; // for `input text`, already encoded (blanks as %s)
    int keycode = 0; // when text is empty
};
std::vector<InputStep> input_steps(std::string_view text);

} // namespace tolvane::shell
