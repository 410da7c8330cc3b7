#pragma once
// tolvane-cli device check: walks the WeChat screens that the passes use, as far as they
// can be reached without an effect (home, chat list, a chat without unread messages with
// its "+" panel, the album, the file entry and Android's document picker, contacts and new
// friends, discover, Moments), backing out of each without sending, ticking or typing, and
// says for every name of the vocabulary table whether it was found on its screen. A chat
// with an unread badge is never opened: that would mark a customer's message read.
#include "device/device.h"
#include "engine/wechat_screens.h"
#include "platform/clock.h"

#include <functional>
#include <map>
#include <string>

namespace tolvane::cli {

struct CheckResult {
    // 0 when every element that always shows on a reached screen was found, 1 otherwise.
    int status = 1;
    // Elements missing by their id whose heir shows (wechat_heirs.h): name → new full id.
    std::map<std::string, std::string> heirs;
};

// One line per element goes to `out`; the walk's own messages to standard error.
CheckResult check_screens(
    Device& device, Clock& clock, const WeChatScreens& screens, const std::function<void(const std::string&)>& out);

} // namespace tolvane::cli
