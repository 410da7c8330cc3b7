#pragma once
// tolvane-cli device check: walks the WeChat screens that can be seen without changing
// anything (home, chat list, contacts and new friends, discover, Moments) and says, for
// every name of the vocabulary table, whether it was found on its screen.
#include "device/device.h"
#include "engine/wechat_screens.h"
#include "platform/clock.h"

namespace tolvane::cli {

// Prints one line per element to standard output; 0 when every element that always shows
// on a reached screen was found, 1 otherwise.
int check_screens(Device& device, Clock& clock, const WeChatScreens& screens);

} // namespace tolvane::cli
