// The element trees of the simulated apps. Ids, texts and the nesting follow what the
// real apps show on a 720x1280 screen: several framing layouts before any content, short
// obfuscated ids in WeChat, and only the rows that fit on the screen.
#include "phone_state.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string_view>

namespace phonesim {

namespace {

constexpr int W = 720;
constexpr int H = 1280;
constexpr const char* LL = "android.widget.LinearLayout";
constexpr const char* RL = "android.widget.RelativeLayout";
constexpr const char* FL = "android.widget.FrameLayout";
constexpr const char* TV = "android.widget.TextView";
constexpr const char* IV = "android.widget.ImageView";
constexpr const char* IB = "android.widget.ImageButton";
constexpr const char* ET = "android.widget.EditText";
constexpr const char* BT = "android.widget.Button";
constexpr const char* LV = "android.widget.ListView";
constexpr const char* VW = "android.view.View";
constexpr const char* VG = "android.view.ViewGroup";

// Resource ids are joined at compile time: a node refers to its id, never copies it.
template <std::size_t N> struct Name {
    char text[N] {};
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <Name prefix, Name name> struct JoinedId {
    static constexpr std::size_t size = sizeof(prefix.text) - 1 + sizeof(name.text) - 1;
    static constexpr std::array<char, size> text = [] {
        std::array<char, size> out {};
        std::copy_n(prefix.text, sizeof(prefix.text) - 1, out.begin());
        std::copy_n(name.text, sizeof(name.text) - 1, out.begin() + sizeof(prefix.text) - 1);
        return out;
    }();
};

constexpr char mm_prefix[] = "com.tencent.mm:id/";
constexpr char docs_prefix[] = "com.android.documentsui:id/";
constexpr bool id_prefix_of(std::string_view prefix, std::string_view package)
{
    return prefix.starts_with(package) && prefix.substr(package.size()) == ":id/";
}
static_assert(id_prefix_of(mm_prefix, wechat_package) && id_prefix_of(docs_prefix, documents_package));

// WeChat's resource id of that name, "com.tencent.mm:id/<name>".
template <Name name> std::string_view mm()
{
    return { JoinedId<mm_prefix, name>::text.data(), JoinedId<mm_prefix, name>::size };
}
// The document picker's resource id of that name.
template <Name name> std::string_view docs()
{
    return { JoinedId<docs_prefix, name>::text.data(), JoinedId<docs_prefix, name>::size };
}

// The package names a window can have, as static text.
std::string_view package_name(const std::string& package)
{
    for (const char* known : { launcher_package, gallery_package, wechat_package, documents_package })
        if (package == known)
            return known;
    // Not reached by the apps modelled; kept for as long as the program runs.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> others;
    std::lock_guard lock(mutex);
    return *others.insert(package).first;
}

std::shared_ptr<UiNode> make_root(std::string_view package)
{
    auto root = make_ui_tree(package);
    root->cls = FL;
    root->bounds = { 0, 0, W, H };
    return root;
}

// The frames every activity window of WeChat starts with.
UiNode& wechat_frames(UiNode& root)
{
    UiNode& a = root.add(LL, { 0, 0, W, H });
    UiNode& b = a.add(FL, { 0, 48, W, H }, "android:id/content");
    UiNode& c = b.add(FL, { 0, 48, W, H });
    return c.add(LL, { 0, 48, W, H });
}

// An action bar with a return control of the given id, a title, and room on the right.
UiNode& action_bar(UiNode& parent, std::string_view bar_id, std::string_view back_id, const std::string& title,
    std::function<void()> on_back)
{
    UiNode& bar = parent.add(LL, { 0, 48, W, 144 }, bar_id);
    UiNode& back = bar.add(LL, { 0, 48, 96, 144 }, back_id);
    back.desc = "返回";
    back.on_tap(std::move(on_back));
    back.add(IV, { 24, 72, 72, 120 });
    UiNode& t = bar.add(LL, { 96, 48, 560, 144 });
    t.add(TV, { 96, 70, 560, 122 }, mm<"obn">(), title);
    return bar;
}

std::string preview_of(const Chat& c)
{
    if (c.messages.empty())
        return {};
    const ChatMessage& m = c.messages.back();
    std::string prefix = c.group && !m.mine ? "群成员: " : "";
    if (m.kind == "picture")
        return prefix + "[图片]";
    if (m.kind == "file")
        return prefix + "[文件] " + m.value;
    return prefix + m.value;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Launcher, gallery, document picker

namespace {

void build_launcher(Phone::State& s, UiNode& root)
{
    UiNode& a = root.add(FL, { 0, 0, W, H }, "com.android.launcher3:id/launcher");
    UiNode& b = a.add(FL, { 0, 0, W, H }, "com.android.launcher3:id/drag_layer");
    UiNode& ws = b.add("android.widget.ScrollView", { 0, 48, W, 1088 }, "com.android.launcher3:id/workspace");
    ws.scrollable = true;
    UiNode& cell = ws.add(VG, { 0, 48, W, 1088 }, "com.android.launcher3:id/layout");
    const std::pair<const char*, const char*> icons[]
        = { { "微信", wechat_package }, { "图库", gallery_package }, { "文件", documents_package }, { "浏览器", "" },
              { "设置", "" }, { "应用中心", "" }, { "相机", "" }, { "日历", "" } };
    int i = 0;
    for (const auto& [label, package] : icons) {
        const int x = 40 + (i % 4) * 164, y = 120 + (i / 4) * 200;
        UiNode& icon = cell.add(TV, { x, y, x + 148, y + 180 }, {}, label);
        icon.desc = label;
        std::string pkg = package;
        icon.on_tap([&s, pkg] {
            if (!pkg.empty())
                s.start(pkg);
        });
        ++i;
    }
    UiNode& dock = b.add(VG, { 0, 1088, W, 1280 }, "com.android.launcher3:id/hotseat");
    dock.add(TV, { 300, 1120, 420, 1240 }, {}, "所有应用").desc = "所有应用";
}

void build_gallery(Phone::State& s, UiNode& root, Screen& sc)
{
    UiNode& a = root.add(LL, { 0, 0, W, H });
    UiNode& content = a.add(FL, { 0, 48, W, H }, "android:id/content");
    UiNode& gl = content.add(FL, { 0, 48, W, H }, "com.android.gallery3d:id/gallery_root");
    gl.add("android.opengl.GLSurfaceView", { 0, 48, W, H }, "com.android.gallery3d:id/gl_root_view");
    UiNode& bar = a.add(VG, { 0, 48, W, 160 }, "android:id/action_bar");
    bar.add(TV, { 32, 70, 400, 138 }, {}, "相册");
    UiNode& more = bar.add(IB, { 624, 48, W, 160 });
    more.desc = "更多选项";
    Screen* scp = &sc;
    more.on_tap([scp] { scp->menu = true; });
    if (!sc.menu)
        return;
    // The overflow popup: a window-wide layer that closes the menu when tapped outside.
    UiNode& layer = root.add(FL, { 0, 0, W, H });
    layer.on_tap([scp] { scp->menu = false; });
    UiNode& list = layer.add(LV, { 368, 56, 712, 56 + 4 * 96 });
    const char* entries[] = { "选择相册", "按时间分组", "刷新", "设置" };
    for (int i = 0; i < 4; ++i) {
        const int y = 56 + i * 96;
        UiNode& outer = list.add(LL, { 368, y, 712, y + 96 });
        const bool refresh = i == 2;
        outer.on_tap([&s, scp, refresh] {
            scp->menu = false;
            if (!refresh)
                return;
            ++s.gallery_refreshes;
            for (Picture& p : s.pictures)
                p.scanned = true;
        });
        UiNode& item = outer.add(LL, { 368, y, 712, y + 96 });
        UiNode& rel = item.add(RL, { 400, y, 680, y + 96 });
        rel.add(TV, { 400, y + 24, 680, y + 72 }, "android:id/title", entries[i]);
    }
}

void build_picker(Phone::State& s, UiNode& root, Screen& sc)
{
    Screen* scp = &sc;
    UiNode& a = root.add(LL, { 0, 0, W, H });
    UiNode& content = a.add(FL, { 0, 48, W, H }, "android:id/content");
    UiNode& drawer = content.add("android.support.v4.widget.DrawerLayout", { 0, 48, W, H }, docs<"drawer_layout">());
    UiNode& main = drawer.add(LL, { 0, 48, W, H });
    UiNode& tb = main.add(VG, { 0, 48, W, 160 }, docs<"toolbar">());
    tb.add(IB, { 0, 48, 112, 160 }).desc = "显示根目录";
    if (!sc.searching) {
        tb.add(TV, { 112, 72, 500, 136 }, {}, "最近");
        UiNode& search = tb.add(TV, { 528, 48, 624, 160 }, docs<"menu_search">());
        search.desc = "搜索";
        search.on_tap([scp] {
            scp->searching = true;
            scp->focused = true;
            scp->query.clear();
        });
        tb.add(IV, { 624, 48, W, 160 }).desc = "更多选项";
    } else {
        UiNode& bar = tb.add(LL, { 112, 48, W, 160 }, "android:id/search_bar");
        UiNode& plate = bar.add(LL, { 112, 64, 640, 144 }, "android:id/search_plate");
        UiNode& field = plate.add(ET, { 112, 64, 640, 144 }, "android:id/search_src_text");
        field.text = sc.query.empty() ? "搜索…" : sc.query;
        field.focusable = true;
        field.focused = sc.focused;
        field.on_tap([scp] { scp->focused = true; });
        if (!sc.query.empty()) {
            UiNode& close = bar.add(IV, { 640, 64, W, 144 }, "android:id/search_close_btn");
            close.desc = "清除查询";
            close.on_tap([scp] { scp->query.clear(); });
        }
    }
    UiNode& dir = main.add(FL, { 0, 160, W, H }, docs<"container_directory">());
    UiNode& list = dir.add("android.support.v7.widget.RecyclerView", { 0, 160, W, H }, docs<"dir_list">());
    list.scrollable = true;
    const auto files = s.picker_files(sc.searching ? sc.query : std::string {});
    if (files.empty()) {
        dir.add(TV, { 0, 600, W, 680 }, docs<"message">(), "无任何文件");
        return;
    }
    int i = 0;
    for (const auto& [path, file] : files) {
        const int x = (i % 2) * 360, y = 160 + (i / 2) * 360;
        if (y >= H)
            break;
        const Rect cell = Rect { x, y, x + 360, y + 360 }.clipped({ 0, 160, W, H });
        const std::string name = path.substr(path.rfind('/') + 1);
        UiNode& item = list.add(FL, cell, docs<"item_root">());
        item.focusable = true;
        item.on_tap([&s, name] {
            s.apps[documents_package].stack.clear();
            s.apps[documents_package].running = false;
            s.front = wechat_package;
            AppState& wx = s.app(wechat_package);
            while (!wx.stack.empty()
                && (wx.stack.back().kind == ScreenKind::phone_files || wx.stack.back().kind == ScreenKind::file_source))
                wx.stack.pop_back();
            Screen confirm;
            confirm.kind = ScreenKind::confirm_file;
            confirm.chat = s.picker_chat;
            confirm.file = name;
            s.push(wechat_package, confirm);
        });
        UiNode& card = item.add(LL, cell);
        UiNode& thumb_frame = card.add(FL, Rect { x + 16, y + 16, x + 344, y + 260 }.clipped(cell));
        thumb_frame.add(IV, Rect { x + 16, y + 16, x + 344, y + 260 }.clipped(cell), docs<"thumbnail">());
        UiNode& details = card.add(LL, Rect { x + 16, y + 268, x + 344, y + 344 }.clipped(cell));
        details.add(TV, Rect { x + 16, y + 268, x + 344, y + 304 }.clipped(cell), "android:id/title", name);
        details.add(TV, Rect { x + 16, y + 308, x + 344, y + 344 }.clipped(cell), docs<"date">(),
            std::to_string(file->bytes.size()) + " B");
        ++i;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// WeChat

namespace {

struct WeChatBuilder {
    Phone::State& s;
    Screen& sc;

    void pop() { s.pop(wechat_package); }

    void home(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        UiNode& main = frame.add(FL, { 0, 48, W, H }, mm<"hz">());
        UiNode& pager_host = main.add(LL, { 0, 48, W, H });
        // Title bar of the home screen.
        UiNode& bar = pager_host.add(RL, { 0, 48, W, 144 }, mm<"osw">());
        static const char* titles[] = { "微信", "通讯录", "发现", "我" };
        int unread_total = 0;
        for (const Chat& c : s.chats)
            unread_total += c.muted ? 0 : c.unread;
        std::string title = titles[sc.tab];
        if (sc.tab == 0 && unread_total > 0)
            title += "(" + std::to_string(unread_total) + ")";
        bar.add(TV, { 32, 70, 400, 122 }, "android:id/text1", title);
        UiNode& search = bar.add(IV, { 560, 48, 640, 144 }, mm<"gsl">());
        search.desc = "搜索";
        search.clickable = true;
        UiNode& plus = bar.add(IV, { 640, 48, W, 144 }, mm<"gsk">());
        plus.desc = "更多功能按钮";
        plus.clickable = true;

        UiNode& content = pager_host.add(FL, { 0, 144, W, 1168 });
        UiNode& rel = content.add(RL, { 0, 144, W, 1168 });
        UiNode& pager = rel.add("com.tencent.mm.ui.mogic.WxViewPager", { 0, 144, W, 1168 }, mm<"bk2">());
        pager.scrollable = true;
        UiNode& page = pager.add(FL, { 0, 144, W, 1168 });
        UiNode& inner = page.add(FL, { 0, 144, W, 1168 });
        switch (sc.tab) {
        case 0:
            chat_list(inner);
            break;
        case 1:
            contacts(inner);
            break;
        case 2:
            discover(inner);
            break;
        default:
            me(inner);
            break;
        }
        tab_bar(pager_host, unread_total);
    }

    void tab_bar(UiNode& parent, int unread_total)
    {
        UiNode& bar = parent.add(LL, { 0, 1168, W, H }, mm<"d2h">());
        static const char* labels[] = { "微信", "通讯录", "发现", "我" };
        for (int i = 0; i < 4; ++i) {
            const int x = i * 180;
            UiNode& tab = bar.add(RL, { x, 1168, x + 180, H });
            Screen* scp = &sc;
            tab.on_tap([scp, i] {
                scp->tab = i;
                scp->scroll = 0;
            });
            tab.selected = sc.tab == i;
            UiNode& inner = tab.add(LL, { x, 1176, x + 180, 1272 });
            inner.add(IV, { x + 66, 1180, x + 114, 1228 }, mm<"f2s">());
            inner.add(TV, { x + 50, 1232, x + 130, 1268 }, mm<"icon_tv">(), labels[i]);
            if (i == 0 && unread_total > 0)
                tab.add(TV, { x + 104, 1172, x + 148, 1208 }, mm<"kmv">(), std::to_string(unread_total));
            if (i == 1) {
                int pending = 0;
                for (const FriendRequest& r : s.requests)
                    pending += r.accepted ? 0 : 1;
                if (pending > 0)
                    tab.add(TV, { x + 104, 1172, x + 148, 1208 }, mm<"kmv">(), std::to_string(pending));
            }
        }
    }

    void chat_list(UiNode& parent)
    {
        UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm<"j8g">());
        list.scrollable = true;
        const std::vector<int> order = s.chats_in_order();
        const int first = std::clamp(sc.scroll, 0, std::max(0, static_cast<int>(order.size()) - 8));
        for (int row = 0; row < 8 && first + row < static_cast<int>(order.size()); ++row) {
            const int ci = order[static_cast<std::size_t>(first + row)];
            const Chat& c = s.chats[static_cast<std::size_t>(ci)];
            const int top = 144 + row * 128;
            UiNode& r = list.add(LL, { 0, top, W, top + 128 }, mm<"cj1">());
            r.long_clickable = true;
            r.on_tap([this, ci] { open_chat(ci); });
            UiNode& body = r.add(LL, { 0, top, W, top + 128 }, mm<"a4k">());
            UiNode& avatar_frame = body.add(RL, { 24, top + 16, 128, top + 112 }, mm<"a27">());
            UiNode& avatar = avatar_frame.add(IV, { 24, top + 20, 116, top + 112 }, mm<"a26">());
            avatar.desc = c.name + "头像";
            if (c.unread > 0 && !c.muted)
                avatar_frame.add(
                    TV, { 92, top + 8, 128, top + 44 }, mm<"o_u">(), c.unread > 99 ? "…" : std::to_string(c.unread));
            if (c.unread > 0 && c.muted)
                avatar_frame.add(IV, { 104, top + 12, 124, top + 32 }, mm<"a2f">());
            UiNode& text_col = body.add(LL, { 144, top + 24, 696, top + 104 }, mm<"b4m">());
            UiNode& line1 = text_col.add(LL, { 144, top + 24, 696, top + 64 });
            line1.add(VW, { 144, top + 24, 560, top + 64 }, mm<"kbq">(), c.name);
            line1.add(TV, { 580, top + 28, 696, top + 60 }, mm<"otg">(),
                c.messages.empty() ? std::string {} : c.messages.back().time);
            UiNode& line2 = text_col.add(LL, { 144, top + 68, 696, top + 104 });
            UiNode& frame = line2.add(FL, { 144, top + 68, 640, top + 104 });
            frame.add(VW, { 144, top + 68, 640, top + 104 }, mm<"ht5">(), preview_of(c));
            if (c.muted)
                line2.add(IV, { 656, top + 72, 688, top + 100 }, mm<"ou5">()).desc = "消息免打扰";
            r.add(VW, { 144, top + 127, W, top + 128 }, mm<"ar1">());
        }
    }

    void open_chat(int ci)
    {
        s.chats[static_cast<std::size_t>(ci)].unread = 0;
        Screen chat;
        chat.kind = ScreenKind::chat;
        chat.chat = ci;
        s.push(wechat_package, chat);
    }

    void contacts(UiNode& parent)
    {
        UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm<"js">());
        list.scrollable = true;
        int y = 144;
        auto row = [&](const std::string& label, std::string_view id) -> UiNode& {
            UiNode& r = list.add(LL, { 0, y, W, y + 112 }, id);
            UiNode& in = r.add(LL, { 0, y, W, y + 112 });
            in.add(IV, { 24, y + 16, 104, y + 96 }, mm<"c2s">());
            in.add(TV, { 128, y + 36, 560, y + 76 }, mm<"c2t">(), label);
            y += 112;
            return r;
        };
        UiNode& nf = row("新的朋友", mm<"g_9">());
        Screen* scp = &sc;
        nf.on_tap([this, scp] {
            (void)scp;
            Screen list_screen;
            list_screen.kind = ScreenKind::new_friends;
            s.push(wechat_package, list_screen);
        });
        int pending = 0;
        for (const FriendRequest& r : s.requests)
            pending += r.accepted ? 0 : 1;
        if (pending > 0)
            nf.add(TV, { 620, y - 80, 668, y - 32 }, mm<"kmv">(), std::to_string(pending));
        for (const char* label : { "仅聊天的朋友", "群聊", "标签", "公众号" })
            row(label, mm<"g_a">()).clickable = true;
        std::vector<std::string> names;
        for (const Chat& c : s.chats)
            if (!c.group && c.name != "文件传输助手" && c.name != "微信团队" && c.name != "服务通知"
                && c.name != "订阅号消息")
                names.push_back(c.name);
        for (const FriendRequest& r : s.requests)
            if (r.accepted)
                names.push_back(r.name);
        list.add(TV, { 0, y, W, y + 48 }, mm<"c2u">(), "星标朋友");
        y += 48;
        for (const std::string& n : names) {
            if (y >= 1168)
                break;
            row(n, mm<"g_b">()).clickable = true;
        }
    }

    void discover(UiNode& parent)
    {
        UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm<"jl">());
        list.scrollable = true;
        const char* entries[] = { "朋友圈", "视频号", "直播", "扫一扫", "听一听", "看一看", "搜一搜", "附近", "购物" };
        int y = 160;
        int i = 0;
        for (const char* label : entries) {
            if (i == 1 || i == 3 || i == 5 || i == 7)
                y += 16;
            if (y + 96 > 1168)
                break;
            UiNode& r = list.add(LL, { 0, y, W, y + 96 });
            UiNode& in = r.add(LL, { 0, y, W, y + 96 });
            in.add(IV, { 32, y + 24, 80, y + 72 }, "android:id/icon");
            UiNode& tcol = in.add(RL, { 104, y, 600, y + 96 });
            tcol.add(TV, { 104, y + 28, 400, y + 68 }, "android:id/title", label);
            if (i == 0) {
                r.on_tap([this] {
                    Screen m;
                    m.kind = ScreenKind::moments;
                    m.loading_until = s.now()
                        + std::chrono::duration_cast<tolvane::Clock::Duration>(
                            std::chrono::duration<double>(s.options.moments_load_seconds));
                    s.push(wechat_package, m);
                });
            } else {
                r.clickable = true;
            }
            y += 96;
            ++i;
        }
    }

    void me(UiNode& parent)
    {
        UiNode& list = parent.add(LV, { 0, 144, W, 1168 }, mm<"k0">());
        UiNode& head = list.add(LL, { 0, 144, W, 400 }, mm<"k1">());
        head.clickable = true;
        head.add(IV, { 40, 200, 160, 320 }, mm<"a26">()).desc = "头像";
        head.add(TV, { 200, 210, 600, 260 }, mm<"kbq">(), "小舟客服");
        head.add(TV, { 200, 270, 600, 310 }, mm<"ouv">(), "微信号：tolvane_service");
        int y = 416;
        for (const char* label : { "服务", "收藏", "朋友圈", "卡包", "表情", "设置" }) {
            UiNode& r = list.add(LL, { 0, y, W, y + 96 });
            r.clickable = true;
            r.add(TV, { 104, y + 28, 400, y + 68 }, "android:id/title", label);
            y += 112;
        }
    }

    // ------------------------------------------------------------------ chat
    void chat(UiNode& root)
    {
        Chat& c = s.chats[static_cast<std::size_t>(sc.chat)];
        UiNode& frame = wechat_frames(root);
        Screen* scp = &sc;
        UiNode& bar = frame.add(LL, { 0, 48, W, 144 }, mm<"cob">());
        UiNode& back = bar.add(LL, { 0, 48, 96, 144 }, mm<"actionbar_up_indicator">());
        back.desc = "返回";
        back.on_tap([this] { pop(); });
        back.add(IV, { 24, 72, 72, 120 });
        UiNode& title = bar.add(LL, { 96, 48, 560, 144 });
        title.add(TV, { 96, 70, 560, 122 }, mm<"obn">(), c.name);
        UiNode& info = bar.add(IB, { 624, 48, W, 144 }, mm<"eo">());
        info.desc = "聊天信息";
        info.clickable = true;

        const int input_top = sc.panel ? 656 : 1168;
        UiNode& list = frame.add(LV, { 0, 144, W, input_top }, mm<"b5n">());
        list.scrollable = true;
        // Fill from the bottom: the newest message sits just above the input bar.
        std::vector<std::pair<int, int>> placed; // message index, top
        int bottom = input_top - 16;
        for (int i = static_cast<int>(c.messages.size()) - 1; i >= 0; --i) {
            const ChatMessage& m = c.messages[static_cast<std::size_t>(i)];
            const int h = m.kind == "picture" ? 240 : m.kind == "file" ? 176 : 136;
            if (bottom - h < 144)
                break;
            bottom -= h;
            placed.emplace_back(i, bottom);
        }
        std::reverse(placed.begin(), placed.end());
        bool first = true;
        for (const auto& [i, top] : placed) {
            const ChatMessage& m = c.messages[static_cast<std::size_t>(i)];
            const int h = m.kind == "picture" ? 240 : m.kind == "file" ? 176 : 136;
            UiNode& item = list.add(RL, { 0, top, W, top + h });
            if (first) {
                item.add(TV, { 300, top, 420, top + 32 }, mm<"br1">(), m.time);
                first = false;
            }
            UiNode& row = item.add(LL, { 0, top + 32, W, top + h });
            const int ax1 = m.mine ? 616 : 24;
            UiNode& avatar = row.add(IV, { ax1, top + 40, ax1 + 80, top + 120 }, mm<"bk1">());
            avatar.desc = (m.mine ? std::string("小舟客服") : c.name) + "头像";
            avatar.clickable = true;
            const int bx1 = m.mine ? 200 : 120, bx2 = m.mine ? 600 : 520;
            UiNode& bubble = row.add(LL, { bx1, top + 40, bx2, top + h - 8 }, mm<"bkg">());
            bubble.long_clickable = true;
            if (m.kind == "text") {
                bubble.add(VW, { bx1 + 16, top + 48, bx2 - 16, top + h - 16 }, mm<"bkl">(), m.value);
            } else if (m.kind == "picture") {
                UiNode& img = bubble.add(IV, { bx1, top + 40, bx1 + 240, top + h - 8 }, mm<"bkm">());
                img.desc = "图片";
                img.clickable = true;
            } else {
                UiNode& card = bubble.add(LL, { bx1, top + 40, bx2, top + h - 8 }, mm<"bk_">());
                card.clickable = true;
                card.add(TV, { bx1 + 16, top + 56, bx2 - 96, top + 96 }, mm<"bkq">(), m.value);
                card.add(TV, { bx1 + 16, top + 104, bx2 - 96, top + 136 }, mm<"bkr">(), "微信电脑版");
                card.add(IV, { bx2 - 88, top + 56, bx2 - 16, top + 136 }, mm<"bks">());
            }
        }

        UiNode& input_bar = frame.add(LL, { 0, input_top, W, input_top + 112 }, mm<"bk9">());
        input_bar.add(IB, { 0, input_top + 16, 88, input_top + 96 }, mm<"bkz">()).desc = "切换到按住说话";
        UiNode& field = input_bar.add(ET, { 96, input_top + 16, 520, input_top + 96 }, mm<"o4q">(), c.draft);
        field.focusable = true;
        field.long_clickable = true;
        field.focused = sc.focused;
        field.on_tap([scp] {
            scp->focused = true;
            scp->panel = false;
        });
        input_bar.add(IB, { 528, input_top + 16, 600, input_top + 96 }, mm<"bkw">()).desc = "表情";
        if (c.draft.empty()) {
            UiNode& more = input_bar.add(IB, { 608, input_top + 16, 704, input_top + 96 }, mm<"b3q">());
            more.desc = sc.panel ? "更多功能按钮，已展开" : "更多功能按钮，已折叠";
            more.on_tap([scp] {
                scp->panel = !scp->panel;
                scp->page = 0;
                scp->focused = false;
            });
        } else {
            UiNode& send = input_bar.add(BT, { 600, input_top + 24, 704, input_top + 88 }, mm<"bql">(), "发送");
            const int ci = sc.chat;
            send.on_tap([this, ci] {
                Chat& ch = s.chats[static_cast<std::size_t>(ci)];
                const std::string text = ch.draft;
                ch.draft.clear();
                s.send(ci, "text", text);
            });
        }
        if (sc.panel)
            panel(frame);
    }

    void panel(UiNode& frame)
    {
        UiNode& host = frame.add(LL, { 0, 768, W, H }, mm<"b2a">());
        UiNode& pager = host.add("android.support.v4.view.ViewPager", { 0, 768, W, 1232 }, mm<"b2b">());
        pager.scrollable = true;
        static const char* pages[2][8]
            = { { "相册", "拍摄", "视频通话", "位置", "红包", "转账", "语音输入", "我的收藏" },
                  { "个人名片", "文件", "卡券", "", "", "", "", "" } };
        UiNode& grid = pager.add("android.widget.GridView", { 0, 768, W, 1232 }, mm<"b2c">());
        for (int i = 0; i < 8; ++i) {
            const char* label = pages[sc.page][i];
            if (*label == 0)
                break;
            const int x = (i % 4) * 180, y = 784 + (i / 4) * 224;
            UiNode& cell = grid.add(LL, { x, y, x + 180, y + 224 });
            const std::string what = label;
            cell.on_tap([this, what] { panel_entry(what); });
            cell.add(IV, { x + 42, y + 16, x + 138, y + 112 }, mm<"b2d">());
            cell.add(TV, { x, y + 128, x + 180, y + 168 }, mm<"b2e">(), label);
        }
        UiNode& dots = host.add(LL, { 320, 1232, 400, 1264 }, mm<"b2f">());
        for (int i = 0; i < 2; ++i)
            dots.add(IV, { 324 + i * 40, 1240, 348 + i * 40, 1256 }).selected = sc.page == i;
    }

    void panel_entry(const std::string& what)
    {
        Screen next;
        next.chat = sc.chat;
        if (what == "相册") {
            next.kind = ScreenKind::album;
        } else if (what == "文件") {
            next.kind = ScreenKind::file_source;
        } else {
            return;
        }
        sc.panel = false;
        s.push(wechat_package, next);
    }

    void album(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        UiNode& bar = action_bar(frame, mm<"ch5">(), mm<"b5i">(), "图片和视频", [this] { pop(); });
        const auto pics = s.album();
        const std::string send_label
            = sc.selected.empty() ? "发送" : "发送(" + std::to_string(sc.selected.size()) + "/9)";
        UiNode& send = bar.add(BT, { 560, 64, 704, 128 }, mm<"kaq">(), send_label);
        send.enabled = !sc.selected.empty();
        send.clickable = true;
        send.action = [this] {
            if (sc.selected.empty())
                return;
            const auto pictures = s.album();
            const int ci = sc.chat;
            std::vector<std::string> names;
            for (int idx : sc.selected)
                names.push_back(pictures[static_cast<std::size_t>(idx)]->name);
            pop(); // sc is gone from here on
            for (const std::string& n : names)
                s.send(ci, "picture", n);
        };
        UiNode& grid = frame.add("android.widget.GridView", { 0, 144, W, 1168 }, mm<"ch9">());
        grid.scrollable = true;
        for (std::size_t i = 0; i < pics.size(); ++i) {
            const int x = static_cast<int>(i % 4) * 180, y = 144 + static_cast<int>(i / 4) * 180;
            if (y >= 1168)
                break;
            const Rect cell = Rect { x, y, x + 180, y + 180 }.clipped({ 0, 144, W, 1168 });
            UiNode& item = grid.add(RL, cell, mm<"jda">());
            item.clickable = true;
            UiNode& thumb = item.add(IV, cell, mm<"jdb">());
            thumb.desc = "图片";
            UiNode& mark = item.add(
                "android.widget.CheckBox", Rect { x + 116, y + 8, x + 172, y + 64 }.clipped(cell), mm<"jdh">());
            mark.checkable = true;
            const int idx = static_cast<int>(i);
            mark.checked = std::find(sc.selected.begin(), sc.selected.end(), idx) != sc.selected.end();
            Screen* scp = &sc;
            mark.on_tap([scp, idx] {
                auto it = std::find(scp->selected.begin(), scp->selected.end(), idx);
                if (it != scp->selected.end())
                    scp->selected.erase(it);
                else if (scp->selected.size() < 9)
                    scp->selected.push_back(idx);
            });
        }
        if (pics.empty())
            frame.add(TV, { 0, 600, W, 660 }, mm<"ch8">(), "暂无图片");
        UiNode& bottom = frame.add(RL, { 0, 1168, W, H }, mm<"ch6">());
        bottom.add(TV, { 24, 1196, 160, 1252 }, mm<"ch7">(), "预览");
        UiNode& orig = bottom.add("android.widget.CheckBox", { 280, 1196, 440, 1252 }, mm<"jdo">(), "原图");
        orig.checkable = true;
    }

    void file_source(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        action_bar(frame, mm<"ch5">(), mm<"b5i">(), "选择文件", [this] { pop(); });
        UiNode& list = frame.add(LV, { 0, 144, W, H }, mm<"dq1">());
        int y = 160;
        for (const char* label : { "聊天中的文件", "手机文件" }) {
            UiNode& r = list.add(LL, { 0, y, W, y + 112 });
            const bool phone = std::string(label) == "手机文件";
            r.clickable = true;
            if (phone) {
                r.action = [this] {
                    Screen next;
                    next.kind = ScreenKind::phone_files;
                    next.chat = sc.chat;
                    s.push(wechat_package, next);
                };
            }
            r.add(IV, { 24, y + 24, 88, y + 88 }, mm<"dq2">());
            r.add(TV, { 112, y + 36, 600, y + 76 }, mm<"dq3">(), label);
            y += 128;
        }
    }

    void phone_files(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        UiNode& bar = action_bar(frame, mm<"ch5">(), mm<"b5i">(), "手机文件", [this] { pop(); });
        UiNode& browse = bar.add(TV, { 576, 64, 704, 128 }, mm<"dq9">(), "选取");
        const int ci = sc.chat;
        browse.on_tap([this, ci] {
            s.picker_chat = ci;
            Screen picker;
            picker.kind = ScreenKind::picker;
            AppState& d = s.app(documents_package);
            d.stack.clear();
            d.running = true;
            d.ready_at = s.now();
            d.stack.push_back(picker);
            s.front = documents_package;
        });
        UiNode& list = frame.add(LV, { 0, 144, W, H }, mm<"dq4">());
        int y = 144;
        for (const char* folder : { "下载", "文档", "图片", "音乐", "视频" }) {
            UiNode& r = list.add(LL, { 0, y, W, y + 112 });
            r.clickable = true;
            r.add(IV, { 24, y + 24, 88, y + 88 }, mm<"dq5">());
            r.add(TV, { 112, y + 36, 600, y + 76 }, mm<"dq6">(), folder);
            y += 112;
        }
    }

    void confirm_file(UiNode& root)
    {
        chat_behind(root);
        UiNode& layer = root.add(FL, { 0, 0, W, H });
        layer.clickable = true;
        UiNode& dialog = layer.add(LL, { 60, 420, 660, 860 }, mm<"dlg">());
        dialog.add(TV, { 100, 450, 620, 500 }, mm<"dlh">(), "发送给：");
        dialog.add(TV, { 100, 510, 620, 560 }, mm<"dli">(), s.chats[static_cast<std::size_t>(sc.chat)].name);
        dialog.add(TV, { 100, 600, 620, 660 }, mm<"dlj">(), "[文件] " + sc.file);
        UiNode& buttons = dialog.add(LL, { 60, 760, 660, 860 });
        buttons.add(BT, { 60, 760, 360, 860 }, mm<"dlk">(), "取消").on_tap([this] { pop(); });
        const int ci = sc.chat;
        const std::string name = sc.file;
        buttons.add(BT, { 360, 760, 660, 860 }, mm<"dll">(), "发送").on_tap([this, ci, name] {
            pop();
            s.send(ci, "file", name);
        });
    }

    // The chat under a dialog: a plain copy of its screen without actions.
    void chat_behind(UiNode& root)
    {
        Screen copy;
        copy.kind = ScreenKind::chat;
        copy.chat = sc.chat;
        WeChatBuilder b { s, copy };
        b.chat(root);
        std::function<void(UiNode&)> strip = [&](UiNode& n) {
            n.action = nullptr;
            for (UiNode& ch : n.children)
                strip(ch);
        };
        strip(root);
    }

    // ------------------------------------------------------------------ friends
    void new_friends(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        UiNode& bar = action_bar(frame, mm<"gfq">(), mm<"actionbar_up_indicator_btn">(), "新的朋友", [this] { pop(); });
        bar.add(TV, { 544, 64, 704, 128 }, mm<"gfr">(), "添加朋友").clickable = true;
        const Rect view { 0, 144, W, H };
        UiNode& list = frame.add(LV, view, mm<"d3n">());
        list.scrollable = true;
        const int content = 120 + 60 + static_cast<int>(s.requests.size()) * 136;
        sc.scroll = std::clamp(sc.scroll, 0, std::max(0, content - (view.y2 - view.y1)));
        int y = 144 - sc.scroll;
        auto visible = [&](int top, int bottom) { return bottom > view.y1 && top < view.y2; };
        if (visible(y, y + 120)) {
            UiNode& search = list.add(LL, Rect { 0, y, W, y + 120 }.clipped(view), mm<"d3o">());
            search.clickable = true;
            search.add(TV, Rect { 96, y + 40, 600, y + 80 }.clipped(view), mm<"d3p">(), "微信号/手机号");
        }
        y += 120;
        if (visible(y, y + 60))
            list.add(TV, Rect { 24, y, W, y + 60 }.clipped(view), mm<"d3q">(), "近三天");
        y += 60;
        for (std::size_t i = 0; i < s.requests.size(); ++i, y += 136) {
            if (!visible(y, y + 136))
                continue;
            const FriendRequest& r = s.requests[i];
            UiNode& row = list.add(RL, Rect { 0, y, W, y + 136 }.clipped(view), mm<"d3r">());
            row.clickable = true;
            UiNode& avatar = row.add(IV, Rect { 24, y + 24, 112, y + 112 }.clipped(view), mm<"d3s">());
            if (!avatar.bounds.empty())
                avatar.desc = r.name + "头像";
            UiNode& col = row.add(LL, Rect { 136, y + 24, 540, y + 112 }.clipped(view));
            col.add(TV, Rect { 136, y + 24, 540, y + 64 }.clipped(view), mm<"d3w">(), r.name);
            col.add(TV, Rect { 136, y + 72, 540, y + 108 }.clipped(view), mm<"d3x">(), r.message);
            const Rect button = Rect { 560, y + 40, 696, y + 96 }.clipped(view);
            if (button.empty())
                continue;
            if (r.accepted) {
                row.add(TV, button, mm<"d3u">(), "已添加");
            } else {
                const int idx = static_cast<int>(i);
                row.add(BT, button, mm<"d3t">(), "接受").on_tap([this, idx] {
                    Screen v;
                    v.kind = ScreenKind::verify_friend;
                    v.request = idx;
                    s.push(wechat_package, v);
                });
            }
        }
    }

    void verify_friend(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        UiNode& bar
            = action_bar(frame, mm<"gfq">(), mm<"actionbar_up_indicator_btn">(), "通过朋友验证", [this] { pop(); });
        const int idx = sc.request;
        bar.add(BT, { 592, 64, 704, 128 }, mm<"e2r">(), "完成").on_tap([this, idx] {
            FriendRequest& r = s.requests[static_cast<std::size_t>(idx)];
            if (!r.accepted) {
                r.accepted = true;
                r.accepted_here = true;
            }
            pop();
        });
        UiNode& body = frame.add("android.widget.ScrollView", { 0, 144, W, H }, mm<"e2s">());
        UiNode& col = body.add(LL, { 0, 144, W, 900 });
        col.add(TV, { 32, 170, 400, 210 }, mm<"e2t">(), "设置备注");
        UiNode& remark
            = col.add(ET, { 32, 220, 688, 300 }, mm<"e2u">(), s.requests[static_cast<std::size_t>(idx)].name);
        remark.focusable = true;
        col.add(TV, { 32, 340, 400, 380 }, mm<"e2t">(), "标签");
        col.add(TV, { 32, 400, 688, 460 }, mm<"e2v">(), "添加标签");
        col.add(TV, { 32, 500, 400, 540 }, mm<"e2t">(), "朋友权限");
        for (const char* label : { "聊天、朋友圈、微信运动等", "仅聊天" }) {
            UiNode& choice = col.add(RL, { 0, label[0] == '\xe4' ? 560 : 660, W, label[0] == '\xe4' ? 650 : 750 });
            choice.clickable = true;
            choice.add(TV, { 32, choice.bounds.y1 + 24, 600, choice.bounds.y1 + 64 }, {}, label);
        }
    }

    // ------------------------------------------------------------------ moments
    void moments(UiNode& root)
    {
        UiNode& frame = wechat_frames(root);
        const Rect view { 0, 48, W, H };
        UiNode& list = frame.add(LV, view, mm<"ff1">());
        list.scrollable = true;
        int y = 48 - sc.scroll;
        Screen* scp = &sc;
        // Any tap while a post's menu is open closes the menu, wherever it lands.
        const bool menu_open = sc.menu_post >= 0;
        if (y + 400 > view.y1) {
            UiNode& head = list.add(FL, Rect { 0, y, W, y + 400 }.clipped(view), mm<"fzg">());
            head.add(IV, Rect { 0, y, W, y + 340 }.clipped(view), mm<"fzh">()).desc = "朋友圈封面";
            head.add(TV, Rect { 300, y + 300, 560, y + 340 }.clipped(view), mm<"fzi">(), "小舟客服");
            head.add(IV, Rect { 576, y + 280, 696, y + 400 }.clipped(view), mm<"fzj">()).desc = "我的头像";
            s.changes_at(sc.loading_until);
            if (s.now() < sc.loading_until)
                head.add(TV, Rect { 0, y + 344, W, y + 396 }.clipped(view), mm<"g0q">(), "正在加载...");
        }
        y += 400;
        for (std::size_t i = 0; i < s.posts.size() && y < view.y2; ++i) {
            const Post& p = s.posts[i];
            const int h = p.liked ? 308 : 260;
            if (y + h <= view.y1) {
                y += h;
                continue;
            }
            const Rect post_rect = Rect { 0, y, W, y + h }.clipped(view);
            UiNode& post = list.add(LL, post_rect, mm<"gwv">());
            post.add(IV, Rect { 24, y + 24, 104, y + 104 }.clipped(view), mm<"fw4">()).desc = p.author + "头像";
            UiNode& col = post.add(LL, Rect { 128, y + 24, 696, y + h - 8 }.clipped(view));
            col.add(TV, Rect { 128, y + 24, 600, y + 64 }.clipped(view), mm<"fw5">(), p.author);
            col.add(TV, Rect { 128, y + 72, 696, y + 180 }.clipped(view), mm<"ho8">(), p.text);
            UiNode& foot = col.add(RL, Rect { 128, y + 188, 696, y + 252 }.clipped(view));
            foot.add(TV, Rect { 128, y + 200, 400, y + 240 }.clipped(view), mm<"hoi">(), p.time);
            const Rect menu_rect = Rect { 632, y + 196, 696, y + 244 }.clipped(view);
            if (!menu_rect.empty()) {
                UiNode& dots = foot.add(IV, menu_rect, mm<"r2">());
                dots.desc = "评论";
                const int idx = static_cast<int>(i);
                dots.on_tap([scp, idx] { scp->menu_post = scp->menu_post == idx ? -1 : idx; });
            }
            if (p.liked)
                col.add(TV, Rect { 128, y + 256, 696, y + 296 }.clipped(view), mm<"kuj">(),
                    p.liked_here ? "♡ 小舟客服" : "♡ 朋友们");
            y += h;
        }
        // Back control and camera drawn over the feed.
        UiNode& top = frame.add(RL, { 0, 48, W, 144 }, mm<"fzk">());
        UiNode& back = top.add(LL, { 0, 48, 96, 144 }, mm<"mec">());
        back.desc = "返回";
        back.on_tap([this] { pop(); });
        top.add(IB, { 624, 48, W, 144 }, mm<"fzl">()).desc = "拍照分享";
        if (!menu_open)
            return;
        UiNode& layer = frame.add(FL, { 0, 48, W, H });
        layer.on_tap([scp] { scp->menu_post = -1; });
        // The menu sits left of its post's two-dot button.
        int py = 48 - sc.scroll + 400;
        for (int i = 0; i < sc.menu_post && i < static_cast<int>(s.posts.size()); ++i)
            py += s.posts[static_cast<std::size_t>(i)].liked ? 308 : 260;
        if (sc.menu_post >= static_cast<int>(s.posts.size()))
            return;
        Post& post = s.posts[static_cast<std::size_t>(sc.menu_post)];
        const Rect mrect = Rect { 296, py + 188, 624, py + 252 }.clipped(view);
        if (mrect.empty())
            return;
        UiNode& menu = layer.add(LL, mrect, mm<"ggc">());
        UiNode& like = menu.add(LL, Rect { 296, py + 188, 460, py + 252 }.clipped(view), mm<"ggd">());
        Post* pp = &post;
        like.on_tap([scp, pp] {
            if (pp->liked && pp->liked_here) {
                pp->liked = false;
                pp->liked_here = false;
            } else if (!pp->liked) {
                pp->liked = true;
                pp->liked_here = true;
            }
            scp->menu_post = -1;
        });
        like.add(IV, Rect { 312, py + 204, 344, py + 236 }.clipped(view), mm<"gge">());
        like.add(TV, Rect { 352, py + 200, 452, py + 240 }.clipped(view), mm<"ggf">(), post.liked ? "取消" : "赞");
        UiNode& comment = menu.add(LL, Rect { 460, py + 188, 624, py + 252 }.clipped(view), mm<"ggg">());
        comment.on_tap([scp] { scp->menu_post = -1; });
        comment.add(IV, Rect { 476, py + 204, 508, py + 236 }.clipped(view), mm<"gge">());
        comment.add(TV, Rect { 516, py + 200, 616, py + 240 }.clipped(view), mm<"ggf">(), "评论");
    }

    void splash(UiNode& root)
    {
        UiNode& a = root.add(LL, { 0, 0, W, H });
        UiNode& c = a.add(FL, { 0, 48, W, H }, "android:id/content");
        c.add(IV, { 0, 48, W, H }, mm<"dwa">());
    }
};

void add_popup(Phone::State& s, UiNode& root, const std::string& kind, Faults& faults)
{
    UiNode& layer = root.add(FL, { 0, 0, W, H });
    layer.clickable = true;
    UiNode& dialog = layer.add(LL, { 60, 440, 660, 840 });
    Faults* f = &faults;
    if (kind == "anr") {
        dialog.add(TV, { 100, 480, 620, 600 }, "android:id/message", "“微信”无响应。要将其关闭吗？");
        UiNode& buttons = dialog.add(LL, { 60, 740, 660, 840 }, "android:id/buttonPanel");
        buttons.add(BT, { 60, 740, 360, 840 }, "android:id/button1", "确定").on_tap([&s, f] {
            f->popup.clear();
            s.apps[wechat_package] = AppState {};
            s.front = launcher_package;
        });
        buttons.add(BT, { 360, 740, 660, 840 }, "android:id/button2", "等待").on_tap([f] { f->popup.clear(); });
        return;
    }
    dialog.add(TV, { 100, 470, 620, 530 }, mm<"dln">(), "发现新版本");
    dialog.add(TV, { 100, 550, 620, 700 }, mm<"dlo">(), "微信 8.0.50 已发布，是否立即更新？");
    UiNode& buttons = dialog.add(LL, { 60, 740, 660, 840 });
    buttons.add(BT, { 60, 740, 360, 840 }, mm<"dlk">(), "以后再说").on_tap([f] { f->popup.clear(); });
    buttons.add(BT, { 360, 740, 660, 840 }, mm<"dll">(), "立即更新").on_tap([f] { f->popup.clear(); });
}

} // namespace

std::shared_ptr<UiNode> Phone::State::build()
{
    next_change = tolvane::Clock::SteadyTime::max();
    changes_at(boot_until);
    if (now() < boot_until) {
        auto root = make_root("com.android.systemui");
        root->add(IV, { 0, 0, W, H }, "com.android.systemui:id/boot_animation");
        return root;
    }
    if (!faults->popup.empty() && faults->popup == "anr" && front == wechat_package) {
        // The system's dialog is a window of its own, and the window in front.
        auto root = make_root("android");
        add_popup(*this, *root, "anr", *faults);
        return root;
    }
    AppState& a = app(front);
    Screen* sc = top(front);
    if (!sc) {
        front = launcher_package;
        sc = top(front);
    }
    auto root = make_root(package_name(front));
    changes_at(a.ready_at);
    if (front != launcher_package && now() < a.ready_at) {
        if (front == wechat_package) {
            WeChatBuilder b { *this, *sc };
            b.splash(*root);
        }
        return root;
    }
    switch (sc->kind) {
    case ScreenKind::launcher:
        build_launcher(*this, *root);
        break;
    case ScreenKind::gallery:
        build_gallery(*this, *root, *sc);
        break;
    case ScreenKind::picker:
        build_picker(*this, *root, *sc);
        break;
    default: {
        // The actions of the tree call back into the builder, so the tree keeps it.
        auto builder = std::make_shared<WeChatBuilder>(WeChatBuilder { *this, *sc });
        root->keep = builder;
        WeChatBuilder& b = *builder;
        switch (sc->kind) {
        case ScreenKind::wechat_home:
            b.home(*root);
            break;
        case ScreenKind::chat:
            b.chat(*root);
            break;
        case ScreenKind::album:
            b.album(*root);
            break;
        case ScreenKind::file_source:
            b.file_source(*root);
            break;
        case ScreenKind::phone_files:
            b.phone_files(*root);
            break;
        case ScreenKind::confirm_file:
            b.confirm_file(*root);
            break;
        case ScreenKind::new_friends:
            b.new_friends(*root);
            break;
        case ScreenKind::verify_friend:
            b.verify_friend(*root);
            break;
        case ScreenKind::moments:
            b.moments(*root);
            break;
        default:
            break;
        }
        if (faults->popup == "update")
            add_popup(*this, *root, "update", *faults);
    }
    }
    return root;
}

} // namespace phonesim
