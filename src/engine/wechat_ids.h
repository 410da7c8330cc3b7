#pragma once
// Element ids the operator mends without a new build: config/wechat_ids.ini, section
// [WeChat], each key a name of the vocabulary table ("unread_badge"), each value a
// resource id, short ("o_u", WeChat's own) or full ("com.tencent.mm:id/o_u"); an element
// found by text or description keeps its form. The key list_rows adds names of chat-list
// rows that open lists, not chats ("list_rows = 公众号消息, 腾讯新闻"), to the built-in
// ones. Section [Texts]: the same keys as the elements, each value the text or description
// the element now shows (a WeChat update reworded it, or WeChat runs in another language),
// at most 64 characters with no quote, bracket or control character; it stays data in the
// queries. Same INI rules as config.ini. A bad file, an unknown name or a value that is no
// resource id is a problem line (Chinese, for the run pane or the console) and changes
// nothing; never a failure.
#include "engine/wechat_screens.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr const char* wechat_ids_file = "config/wechat_ids.ini";
inline constexpr const char* list_rows_key = "list_rows";

struct WeChatIds {
    WeChatScreens screens; // the table with the ids changed
    std::vector<std::string> changed; // one line per id taken from the file
    std::vector<std::string> problems; // one line per thing left out, and why
};

// The table with the overrides of the file applied; the table unchanged (and nothing to
// say) when the file does not exist.
WeChatIds load_wechat_ids(const WeChatScreens& base, const std::filesystem::path& file);
// The same from the file's text; origin names the file in the lines.
WeChatIds apply_wechat_ids(const WeChatScreens& base, const std::string& text, const std::string& origin);

// The table a run uses: the built-in one with the operator's file (wechat_ids_file, from
// the working folder) applied. The lines about the file go to say, problems first, at
// most 50 of them and then one with the number of the rest; the file's names and values
// appear in them escaped (control characters as \xNN or \uNNNN) and cut to 80 bytes on a
// character's boundary.
WeChatScreens load_operator_wechat_ids(const std::function<void(const std::string&)>& say,
    const std::filesystem::path& file = std::filesystem::path(u8"config/wechat_ids.ini"));

// The file's text with the ids set in its [WeChat] section (element name → full id): a key
// that is there gets the new value on its own line, the others are added after the
// section's last entry (a section is added when there is none); every other line, comments
// and unknown keys included, stays as it was, and so do the line endings. WeChat's own ids
// are written short.
std::string set_wechat_ids(const std::string& text, const std::map<std::string, std::string>& ids);

// A value of the file as a full resource id; empty when it is none.
std::string full_resource_id(const std::string& value);

} // namespace tolvane
