// WeChat's search (FTSMainUI), opened by the search button of the chat list's title bar:
// a field that has the focus when the screen opens, and, half a second after the last
// change of the typed text, the contacts and groups whose name holds it, each row opening
// its chat. The way back leaves for the chat list.
#include "screens.h"

namespace phonesim {

using namespace screen;

namespace {

// How long after the last change of the text the results show.
constexpr double results_after_seconds = 0.5;

// The chats a query finds: people and groups whose name holds it; rows that open lists
// are no contacts.
std::vector<int> found(const Phone::State& s, const std::string& query, bool groups)
{
    std::vector<int> out;
    if (query.empty())
        return out;
    for (std::size_t i = 0; i < s.chats.size(); ++i) {
        const Chat& c = s.chats[i];
        if (!c.opens_list && c.group == groups && c.name.find(query) != std::string::npos)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

void result_rows(Phone::State& s, UiNode& list, int& y, const char* heading, const std::vector<int>& chats)
{
    if (chats.empty() || y + 64 > H)
        return;
    list.add(TV, { 32, y + 16, 400, y + 56 }, mm("mx"), heading);
    y += 64;
    for (int ci : chats) {
        if (y + 120 > H)
            break;
        const Chat& c = s.chats[static_cast<std::size_t>(ci)];
        UiNode& row = list.add(RL, { 0, y, W, y + 120 }, mm("kx"));
        row.on_tap([&s, ci] {
            Chat& opened = s.chats[static_cast<std::size_t>(ci)];
            opened.unread = 0;
            Screen chat;
            chat.chat = ci;
            s.push(wechat_package, chat_screen, chat);
        });
        row.add(IV, { 32, y + 16, 120, y + 104 }, mm("a26")).desc = c.name + "头像";
        row.add(TV, { 144, y + 36, 680, y + 84 }, mm("odf"), c.name);
        y += 120;
    }
}

void build_search(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    UiNode& bar = frame.add(LL, { 0, 48, W, 144 }, mm("fts"));
    UiNode& back = bar.add(LL, { 0, 48, 96, 144 }, mm("actionbar_up_indicator"));
    back.desc = "返回";
    back.on_tap([&s] { s.pop(wechat_package); });
    back.add(IV, { 24, 72, 72, 120 });
    // Android reads an empty field's hint as its text.
    UiNode& field = bar.add(ET, { 96, 64, 624, 128 }, mm("cd7"), sc.query.empty() ? "搜索" : sc.query);
    field.focusable = true;
    field.focused = sc.focused;
    field.long_clickable = true;
    field.max_length = 100;
    field.on_tap([&s, &sc] {
        s.focus_serial += sc.focused ? 0 : 1;
        sc.focused = true;
    });
    UiNode& list = frame.add(LV, { 0, 144, W, H }, mm("fty"));
    list.scrollable = true;
    if (s.now() < sc.search_at)
        return;
    int y = 144;
    result_rows(s, list, y, "联系人", found(s, sc.query, false));
    result_rows(s, list, y, "群聊", found(s, sc.query, true));
}

} // namespace

constexpr ScreenType search_screen = complete({
    .name = "search",
    .activity = "com.tencent.mm/com.tencent.mm.plugin.fts.ui.FTSMainUI",
    .build = build_search,
});

void open_search(Phone::State& s)
{
    Screen search;
    search.focused = true;
    s.focus_serial += 1;
    s.push(wechat_package, search_screen, search);
}

void search_typed(Phone::State& s, Screen& search)
{
    search.search_at = s.after(results_after_seconds);
}

} // namespace phonesim
