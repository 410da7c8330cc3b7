// WeChat's home (LauncherUI): the title bar, the pager with the four tabs' pages (chats,
// contacts, discover, me) and the tab bar with its labels, the markers of the home screen.
#include "screens.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace phonesim {

using namespace screen;

namespace {

const char* const tab_titles[] = { "微信", "通讯录", "发现", "我" };

int unread_total(const Phone::State& s)
{
    int total = 0;
    // Muted chats and rows whose badge is a dot are left out; a list row's count is in.
    for (const Chat& c : s.chats)
        total += c.muted || c.dot ? 0 : c.unread;
    return total;
}

int pending_requests(const Phone::State& s)
{
    return static_cast<int>(
        std::count_if(s.requests.begin(), s.requests.end(), [](const FriendRequest& r) { return !r.accepted; }));
}

std::string preview_of(const Phone::State& s, const Chat& c)
{
    if (c.messages.empty())
        return {};
    const ChatMessage& m = c.messages.back();
    const std::string prefix = c.group && !m.mine ? "群成员: " : "";
    if (m.kind == "picture")
        return prefix + "[图片]";
    if (m.kind == "file")
        return prefix + "[文件] " + m.value;
    if (m.kind == "voice")
        return prefix + "[语音]";
    if (m.kind == "sticker")
        return prefix + "[动画表情]";
    return s.faults->hide_text ? std::string {} : prefix + m.value;
}

// A second tap on the chats tab within this time is a double tap.
constexpr double double_tap_seconds = 0.3;

// A double tap on the chats tab while the chat list shows moves the list to the next row
// with an unread count below its top row, or, when there is none, to the first one from
// the top. Muted chats are passed over, as their count is not shown; rows that open lists
// are not, whether their badge is a count or a dot.
void tap_chats_tab(Phone::State& s, Screen& sc)
{
    const auto now = s.now();
    const bool twice = sc.tab == 0 && sc.chats_tab_tapped != tolvane::Clock::SteadyTime {}
        && now - sc.chats_tab_tapped
            <= std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(double_tap_seconds));
    sc.tab = 0;
    sc.chats_tab_tapped = twice ? tolvane::Clock::SteadyTime {} : now;
    if (!twice)
        return;
    const std::vector<int> order = s.chats_in_order();
    const int top_row = s.scroll_of(sc) / 128;
    auto unread = [&](std::size_t row) {
        const Chat& c = s.chats[static_cast<std::size_t>(order[row])];
        return c.unread > 0 && (!c.muted || c.opens_list);
    };
    std::optional<std::size_t> target;
    for (std::size_t row = static_cast<std::size_t>(top_row) + 1; row < order.size() && !target; ++row)
        if (unread(row))
            target = row;
    for (std::size_t row = 0; row < order.size() && !target; ++row)
        if (unread(row))
            target = row;
    if (target)
        sc.scroll.jump(std::min(static_cast<int>(*target) * 128, s.list_max(sc)));
}

void title_bar(Phone::State& s, Screen& sc, UiNode& parent)
{
    UiNode& bar = parent.add(RL, { 0, 48, W, 144 }, mm("osw"));
    std::string title = tab_titles[sc.tab];
    if (sc.tab == 0 && unread_total(s) > 0)
        title += "(" + std::to_string(unread_total(s)) + ")";
    bar.add(TV, { 32, 70, 400, 122 }, "android:id/text1", title);
    UiNode& search = bar.add(IV, { 560, 48, 640, 144 }, mm("gsl"));
    search.desc = "搜索";
    search.on_tap([&s] { open_search(s); });
    UiNode& plus = bar.add(IV, { 640, 48, W, 144 }, mm("gsk"));
    plus.desc = "更多功能按钮";
    plus.clickable = true;
}

void tab_bar(Phone::State& s, Screen& sc, UiNode& parent)
{
    UiNode& bar = parent.add(LL, { 0, 1168, W, H }, mm("d2h"));
    for (int i = 0; i < 4; ++i) {
        const int x = i * 180;
        UiNode& tab = bar.add(RL, { x, 1168, x + 180, H });
        if (i == 0)
            tab.on_tap([&s, &sc] { tap_chats_tab(s, sc); });
        else
            tab.on_tap([&sc, i] { sc.tab = i; });
        tab.selected = sc.tab == i;
        UiNode& inner = tab.add(LL, { x, 1176, x + 180, 1272 });
        inner.add(IV, { x + 66, 1180, x + 114, 1228 }, mm("f2s"));
        inner.add(TV, { x + 50, 1232, x + 130, 1268 }, mm("icon_tv"), tab_titles[i]);
        const int badge = i == 0 ? unread_total(s) : i == 1 ? pending_requests(s) : 0;
        // Above 99 the tab's badge says "99+"; the title keeps the exact count.
        if (badge > 0)
            tab.add(TV, { x + 104, 1172, x + 148, 1208 }, mm("kmv"), badge > 99 ? "99+" : std::to_string(badge));
    }
}

// One row of the chat list: LinearLayout cj1 > LinearLayout a4k > RelativeLayout a27 >
// TextView o_u (the badge), so the row is the badge's parent's parent's parent.
void chat_row(Phone::State& s, int ci, int top, UiNode& list)
{
    const Chat& c = s.chats[static_cast<std::size_t>(ci)];
    UiNode& r = list.add(LL, { 0, top, W, top + 128 }, mm("cj1"));
    r.long_clickable = true;
    r.on_tap([&s, ci] {
        Chat& tapped = s.chats[static_cast<std::size_t>(ci)];
        // The folded groups' row counts the groups' unread messages: they stay unread until
        // each group is opened, and so does its badge.
        if (tapped.name != "折叠的群聊")
            tapped.unread = 0;
        tapped.opened += tapped.opens_list ? 1 : 0;
        Screen chat;
        chat.chat = ci;
        s.push(wechat_package, tapped.opens_list ? list_screen : chat_screen, chat);
    });
    UiNode& body = r.add(LL, r.bounds, mm("a4k"));
    UiNode& avatar_frame = body.add(RL, { 24, top + 16, 128, top + 112 }, mm("a27"));
    avatar_frame.add(IV, { 24, top + 20, 116, top + 112 }, mm("a26")).desc = c.name + "头像";
    // The same badge on a chat's row and on a row that opens a list.
    if (c.unread > 0 && !c.muted && !c.dot)
        avatar_frame.add(TV, { 92, top + 8, 128, top + 44 }, mm("o_u"), c.unread > 99 ? "…" : std::to_string(c.unread));
    if (c.unread > 0 && (c.muted || c.dot))
        avatar_frame.add(IV, { 104, top + 12, 124, top + 32 }, mm("a2f"));
    UiNode& text_col = body.add(LL, { 144, top + 24, 696, top + 104 }, mm("b4m"));
    UiNode& line1 = text_col.add(LL, { 144, top + 24, 696, top + 64 });
    line1.add(VW, { 144, top + 24, 560, top + 64 }, mm("kbq"), c.name);
    line1.add(TV, { 580, top + 28, 696, top + 60 }, mm("otg"), c.messages.empty() ? "" : c.messages.back().time);
    UiNode& line2 = text_col.add(LL, { 144, top + 68, 696, top + 104 });
    line2.add(FL, { 144, top + 68, 640, top + 104 })
        .add(VW, { 144, top + 68, 640, top + 104 }, mm("ht5"), preview_of(s, c));
    if (c.muted)
        line2.add(IV, { 656, top + 72, 688, top + 100 }, mm("ou5")).desc = "消息免打扰";
}

// The chat list (ListView j8g), 128 px a row, newest first.
void chat_list(Phone::State& s, Screen& sc, UiNode& parent)
{
    const Rect area = *s.list_area(sc);
    UiNode& list = parent.add(LV, area, mm("j8g"));
    list.scrollable = list.clips = true;
    const std::vector<int> order = s.chats_in_order();
    for (std::size_t row = 0; row < order.size(); ++row)
        chat_row(s, order[row], area.y1 - s.scroll_of(sc) + static_cast<int>(row) * 128, list);
}

// A row of the contacts list: an icon and a label.
UiNode& contact_row(UiNode& list, int& y, const std::string& label, const std::string& id)
{
    UiNode& r = list.add(LL, { 0, y, W, y + 112 }, id);
    UiNode& in = r.add(LL, { 0, y, W, y + 112 });
    in.add(IV, { 24, y + 16, 104, y + 96 }, mm("c2s"));
    in.add(TV, { 128, y + 36, 560, y + 76 }, mm("c2t"), label);
    y += 112;
    return r;
}

// Contacts: the new-friends row g_9 "新的朋友" (pending count in kmv), the fixed rows,
// then contacts.
void contacts(Phone::State& s, UiNode& parent)
{
    UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm("js"));
    list.scrollable = true;
    int y = 144;
    UiNode& nf = contact_row(list, y, "新的朋友", mm("g_9"));
    nf.on_tap([&s] { s.push(wechat_package, new_friends_screen); });
    if (pending_requests(s) > 0)
        nf.add(TV, { 620, y - 80, 668, y - 32 }, mm("kmv"), std::to_string(pending_requests(s)));
    for (const char* label : { "仅聊天的朋友", "群聊", "标签", "公众号" })
        contact_row(list, y, label, mm("g_a")).clickable = true;
    std::vector<std::string> names;
    for (const Chat& c : s.chats)
        if (!c.group && !c.opens_list && c.name != "文件传输助手" && c.name != "微信团队")
            names.push_back(c.name);
    for (const FriendRequest& r : s.requests)
        if (r.accepted)
            names.push_back(r.name);
    list.add(TV, { 0, y, W, y + 48 }, mm("c2u"), "星标朋友");
    y += 48;
    for (std::size_t i = 0; i < names.size() && y < 1168; ++i)
        contact_row(list, y, names[i], mm("g_b")).clickable = true;
}

// Discover: rows with TextView android:id/title; the row itself takes the tap.
void discover(Phone::State& s, UiNode& parent)
{
    UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm("jl"));
    list.scrollable = true;
    const char* entries[] = { "朋友圈", "视频号", "直播", "扫一扫", "听一听", "看一看", "搜一搜", "附近", "购物" };
    int y = 160;
    for (int i = 0; i < 9; ++i) {
        if (i % 2 == 1)
            y += 16; // the gaps between the groups of rows
        if (y + 96 > 1168)
            break;
        UiNode& r = list.add(LL, { 0, y, W, y + 96 });
        UiNode& in = r.add(LL, { 0, y, W, y + 96 });
        in.add(IV, { 32, y + 24, 80, y + 72 }, "android:id/icon");
        in.add(RL, { 104, y, 600, y + 96 }).add(TV, { 104, y + 28, 400, y + 68 }, "android:id/title", entries[i]);
        r.clickable = true;
        if (i == 0)
            r.on_tap([&s] {
                Screen m;
                m.loading_until = s.after(s.options.moments_load_seconds);
                s.push(wechat_package, moments_screen, m);
            });
        y += 96;
    }
}

void me(UiNode& parent)
{
    UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm("k0"));
    UiNode& head = list.add(LL, { 0, 144, W, 400 }, mm("k1"));
    head.clickable = true;
    head.add(IV, { 40, 200, 160, 320 }, mm("a26")).desc = "头像";
    head.add(TV, { 200, 210, 600, 260 }, mm("kbq"), "小舟客服");
    head.add(TV, { 200, 270, 600, 310 }, mm("ouv"), "微信号：tolvane_service");
    int y = 416;
    for (const char* label : { "服务", "收藏", "朋友圈", "卡包", "表情", "设置" }) {
        UiNode& r = list.add(LL, { 0, y, W, y + 96 });
        r.clickable = true;
        r.add(TV, { 104, y + 28, 400, y + 68 }, "android:id/title", label);
        y += 112;
    }
}

// What a row that opens a list shows: a title bar with the way back and the list's entries
// (articles, folded groups), none of them a chat with an input field.
void build_list(Phone::State& s, Screen& sc, UiNode& root)
{
    const Chat& c = s.chats[static_cast<std::size_t>(sc.chat)];
    UiNode& frame = wechat_frames(root);
    action_bar(s, frame, mm("cok"), mm("actionbar_up_indicator"), c.name);
    UiNode& list = frame.add(LV, { 0, 144, W, H }, mm("d7w"));
    int y = 144;
    for (auto it = c.messages.rbegin(); it != c.messages.rend() && y + 160 <= H; ++it, y += 160) {
        UiNode& entry = list.add(LL, { 0, y, W, y + 160 });
        entry.clickable = true;
        entry.add(TV, { 32, y + 24, 688, y + 80 }, mm("d7x"), it->value);
        entry.add(TV, { 32, y + 96, 400, y + 136 }, mm("d7y"), it->time);
    }
}

void build_home(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& pager_host = wechat_frames(root).add(FL, { 0, 48, W, H }, mm("hz")).add(LL, { 0, 48, W, H });
    title_bar(s, sc, pager_host);
    UiNode& pager = pager_host.add(FL, { 0, 144, W, 1168 })
                        .add(RL, { 0, 144, W, 1168 })
                        .add("com.tencent.mm.ui.mogic.WxViewPager", { 0, 144, W, 1168 }, mm("bk2"));
    pager.scrollable = true;
    UiNode& inner = pager.add(FL, { 0, 144, W, 1168 }).add(FL, { 0, 144, W, 1168 });
    if (sc.tab == 0)
        chat_list(s, sc, inner);
    else if (sc.tab == 1)
        contacts(s, inner);
    else if (sc.tab == 2)
        discover(s, inner);
    else
        me(inner);
    tab_bar(s, sc, pager_host);
}

} // namespace

// Only the chats tab's list scrolls here.
constexpr ScreenType home_screen = complete({
    .name = "home",
    .activity = "com.tencent.mm/com.tencent.mm.ui.LauncherUI",
    .build = build_home,
    .list = { 0, 144, W, 1168 },
    .content_height = [](const Phone::State& s, const Screen& sc) -> std::optional<int> {
        if (sc.tab != 0)
            return std::nullopt;
        return static_cast<int>(s.chats.size()) * 128;
    },
});

constexpr ScreenType list_screen = complete({
    .name = "list",
    .activity = "com.tencent.mm/com.tencent.mm.ui.conversation.FolderListUI",
    .build = build_list,
});

} // namespace phonesim
