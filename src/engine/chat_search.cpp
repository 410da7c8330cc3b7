#include "engine/chat_search.h"

#include "engine/navigation.h"
#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// An XPath string literal for any text: quotes of both kinds go through concat().
std::string xpath_literal(std::string_view text)
{
    if (text.find('"') == std::string_view::npos)
        return "\"" + std::string(text) + "\"";
    if (text.find('\'') == std::string_view::npos)
        return "'" + std::string(text) + "'";
    std::string out = "concat(";
    std::size_t start = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start)) {
        out += "\"" + std::string(text.substr(start, quote - start)) + "\",'\"',";
        start = quote + 1;
    }
    return out + "\"" + std::string(text.substr(start)) + "\")";
}

// A group's member count after its name: "(25)".
bool is_member_count(std::string_view rest)
{
    if (rest.size() < 3 || rest.front() != '(' || rest.back() != ')')
        return false;
    for (char c : rest.substr(1, rest.size() - 2))
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool title_names(std::string_view title, std::string_view chat)
{
    return title.starts_with(chat) && (title.size() == chat.size() || is_member_count(title.substr(chat.size())));
}

std::string chat_of_title(std::string_view title)
{
    const auto open = title.rfind('(');
    if (open != std::string_view::npos && open > 0 && is_member_count(title.substr(open)))
        return std::string(title.substr(0, open));
    return std::string(title);
}

void open_chat_by_name(RunContext& run, Device& device, const std::string& chat)
{
    const WeChatScreens& wechat = run.wechat;
    back_to_index(run, device);
    tap(device, wechat.chats_tab);
    tap(device, wechat.chats_search);
    set_text(device, wechat.search_input, chat);
    // The results: the contact (or group) whose name is exactly the chat's, not the field.
    const XPath result("//*[@text=" + xpath_literal(chat) + " and not(self::android.widget.EditText)]");
    try {
        device.tap(result);
    } catch (const ElementNotFound&) {
        throw ElementNotFound("在微信搜索中找不到对话（" + chat + "）");
    }
    run.clock.sleep_for(2s);
    const auto titles = find_all(device, wechat.chat_title);
    if (titles.empty() || !title_names(titles.front().text(), chat)) {
        throw DeviceError("搜索对话（" + chat + "）后打开的不是该对话"
            + (titles.empty() ? std::string() : "，而是“" + titles.front().text() + "”"));
    }
}

} // namespace tolvane
