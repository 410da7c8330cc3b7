#pragma once
// A chat-list screen as uiautomator dump prints it on a 720x1280 WeChat, grown to about
// the given size with rows of chats (avatar, unread badge on every third row, name, time,
// last message), inside the nested frames that real WeChat trees start with.
#include <cstddef>
#include <string>

namespace tolvane::bench {

std::string make_chat_list(std::size_t approximate_bytes);

} // namespace tolvane::bench
