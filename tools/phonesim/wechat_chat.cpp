// A WeChat chat (ChattingUI) with its input bar and more-functions panel, and the screens
// of sending a picture (AlbumPreviewUI) or a file (FileSelectorUI, then Android's picker,
// then WeChat's "发送给：" dialog).
#include "screens.h"

#include <algorithm>

namespace phonesim {

using namespace screen;

namespace {

int message_height(const ChatMessage& m)
{
    return m.kind == "picture" || m.kind == "sticker" ? 240 : m.kind == "file" ? 176 : 136;
}

void chat_bar(Phone::State& s, const Chat& c, UiNode& frame)
{
    UiNode& bar = action_bar(s, frame, mm("cob"), mm("actionbar_up_indicator"), c.name);
    UiNode& info = bar.add(IB, { 624, 48, W, 144 }, mm("eo"));
    info.desc = "聊天信息";
    info.clickable = true;
}

// One message: its time (first shown only), avatar and bubble. Text bubbles are View bkl
// (empty when WeChat hides text), pictures ImageView bkm, voice messages bkv with their
// length in bky, stickers ImageView bkn, files bk_ with the name in bkq.
void message_item(Phone::State& s, const Chat& c, const ChatMessage& m, bool first, int top, UiNode& list)
{
    const int h = message_height(m);
    UiNode& item = list.add(RL, { 0, top, W, top + h });
    if (first)
        item.add(TV, { 300, top, 420, top + 32 }, mm("br1"), m.time);
    UiNode& row = item.add(LL, { 0, top + 32, W, top + h });
    const int ax1 = m.mine ? 616 : 24;
    UiNode& avatar = row.add(IV, { ax1, top + 40, ax1 + 80, top + 120 }, mm("bk1"));
    avatar.desc = (m.mine ? std::string("小舟客服") : c.name) + "头像";
    avatar.clickable = true;
    const int bx1 = m.mine ? 200 : 120, bx2 = m.mine ? 600 : 520;
    UiNode& bubble = row.add(LL, { bx1, top + 40, bx2, top + h - 8 }, mm("bkg"));
    bubble.long_clickable = true;
    if (m.kind == "text") {
        bubble.add(VW, { bx1 + 16, top + 48, bx2 - 16, top + h - 16 }, mm("bkl"), s.faults->hide_text ? "" : m.value);
    } else if (m.kind == "picture") {
        UiNode& img = bubble.add(IV, { bx1, top + 40, bx1 + 240, top + h - 8 }, mm("bkm"));
        img.desc = "图片";
        img.clickable = true;
    } else if (m.kind == "voice") {
        UiNode& voice = bubble.add(LL, { bx1, top + 40, bx2 - 160, top + h - 8 }, mm("bkv"));
        voice.clickable = true;
        voice.desc = "语音";
        voice.add(TV, { bx1 + 16, top + 56, bx1 + 96, top + 96 }, mm("bky"), (m.value.empty() ? "3" : m.value) + "\"");
    } else if (m.kind == "sticker") {
        UiNode& sticker = bubble.add(IV, { bx1, top + 40, bx1 + 200, top + h - 8 }, mm("bkn"));
        sticker.desc = "动画表情";
        sticker.clickable = true;
    } else {
        UiNode& card = bubble.add(LL, { bx1, top + 40, bx2, top + h - 8 }, mm("bk_"));
        card.clickable = true;
        card.add(TV, { bx1 + 16, top + 56, bx2 - 96, top + 96 }, mm("bkq"), m.value);
        card.add(TV, { bx1 + 16, top + 104, bx2 - 96, top + 136 }, mm("bkr"), "微信电脑版");
        card.add(IV, { bx2 - 88, top + 56, bx2 - 16, top + 136 }, mm("bks"));
    }
}

// The messages fill the list from the bottom: the newest sits just above the input bar.
void message_list(Phone::State& s, const Chat& c, int bottom_edge, UiNode& frame)
{
    UiNode& list = frame.add(LV, { 0, 144, W, bottom_edge }, mm("b5n"));
    list.scrollable = true;
    std::vector<std::pair<std::size_t, int>> placed; // message index and top, newest first
    int bottom = bottom_edge - 16;
    for (std::size_t i = c.messages.size(); i-- > 0 && bottom - message_height(c.messages[i]) >= 144;) {
        bottom -= message_height(c.messages[i]);
        placed.emplace_back(i, bottom);
    }
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        message_item(s, c, c.messages[it->first], it == placed.rbegin(), it->second, list);
}

// The input bar: EditText o4q; with an empty field the ImageButton b3q that opens the
// panel, with text the Button bql "发送".
void input_bar(Phone::State& s, Screen& sc, Chat& c, int top, UiNode& frame)
{
    UiNode& bar = frame.add(LL, { 0, top, W, top + 112 }, mm("bk9"));
    bar.add(IB, { 0, top + 16, 88, top + 96 }, mm("bkz")).desc = "切换到按住说话";
    UiNode& field = bar.add(ET, { 96, top + 16, 520, top + 96 }, mm("o4q"), c.draft);
    field.focusable = true;
    field.long_clickable = true;
    field.focused = sc.focused;
    // WeChat's limit is not published; long enough for any reply.
    field.max_length = 2000;
    field.on_tap([&s, &sc] {
        s.focus_serial += sc.focused ? 0 : 1;
        sc.focused = true;
        sc.panel = false;
    });
    bar.add(IB, { 528, top + 16, 600, top + 96 }, mm("bkw")).desc = "表情";
    if (c.draft.empty()) {
        UiNode& more = bar.add(IB, { 608, top + 16, 704, top + 96 }, mm("b3q"));
        more.desc = sc.panel ? "更多功能按钮，已展开" : "更多功能按钮，已折叠";
        more.on_tap([&sc] {
            sc.panel = !sc.panel;
            sc.page = 0;
            sc.focused = false;
        });
        return;
    }
    bar.add(BT, { 600, top + 24, 704, top + 88 }, mm("bql"), "发送").on_tap([&s, ci = sc.chat] {
        s.send(ci, "text", std::exchange(s.chats[static_cast<std::size_t>(ci)].draft, {}));
    });
}

// The more-functions panel (bottom 512 px), two pages turned by a horizontal swipe.
void panel(Phone::State& s, Screen& sc, UiNode& frame)
{
    UiNode& host = frame.add(LL, { 0, 768, W, H }, mm("b2a"));
    UiNode& pager = host.add("android.support.v4.view.ViewPager", { 0, 768, W, 1232 }, mm("b2b"));
    pager.scrollable = true;
    static const char* pages[2][8] = { { "相册", "拍摄", "视频通话", "位置", "红包", "转账", "语音输入", "我的收藏" },
        { "个人名片", "文件", "卡券", "", "", "", "", "" } };
    UiNode& grid = pager.add("android.widget.GridView", { 0, 768, W, 1232 }, mm("b2c"));
    for (int i = 0; i < 8 && *pages[sc.page][i]; ++i) {
        const std::string label = pages[sc.page][i];
        const int x = (i % 4) * 180, y = 784 + (i / 4) * 224;
        UiNode& cell = grid.add(LL, { x, y, x + 180, y + 224 });
        cell.clickable = true;
        const ScreenType* opens = label == "相册" ? &album_screen : label == "文件" ? &file_source_screen : nullptr;
        if (opens)
            cell.on_tap([&s, &sc, opens] {
                Screen next;
                next.chat = sc.chat;
                sc.panel = false;
                s.push(wechat_package, *opens, next); // sc stays valid: the stack is a deque
            });
        cell.add(IV, { x + 42, y + 16, x + 138, y + 112 }, mm("b2d"));
        cell.add(TV, { x, y + 128, x + 180, y + 168 }, mm("b2e"), label);
    }
    UiNode& dots = host.add(LL, { 320, 1232, 400, 1264 }, mm("b2f"));
    for (int i = 0; i < 2; ++i)
        dots.add(IV, { 324 + i * 40, 1240, 348 + i * 40, 1256 }).selected = sc.page == i;
}

void build_chat(Phone::State& s, Screen& sc, UiNode& root)
{
    Chat& c = s.chats[static_cast<std::size_t>(sc.chat)];
    UiNode& frame = wechat_frames(root);
    chat_bar(s, c, frame);
    const int input_top = sc.panel ? 656 : 1168;
    message_list(s, c, input_top, frame);
    input_bar(s, sc, c, input_top, frame);
    if (sc.panel)
        panel(s, sc, frame);
}

// The album: back b5i, Button kaq "发送" (disabled until a picture is marked, then
// "发送(n/9)"), pictures newest first, each with CheckBox jdh.
void album_send(Phone::State& s, Screen& sc)
{
    if (sc.selected.empty())
        return;
    const auto pictures = s.album();
    const int ci = sc.chat;
    std::vector<std::string> names;
    for (int idx : sc.selected)
        names.push_back(pictures[static_cast<std::size_t>(idx)]->name);
    s.pop(wechat_package); // sc is gone from here on
    for (const std::string& n : names)
        s.send(ci, "picture", n);
}

void album_item(Screen& sc, int i, UiNode& grid)
{
    const int x = (i % 4) * 180, y = 144 + (i / 4) * 180;
    UiNode& item = grid.add(RL, { x, y, x + 180, y + 180 }, mm("jda"));
    item.clickable = true;
    item.add(IV, item.bounds, mm("jdb")).desc = "图片";
    UiNode& mark = item.add("android.widget.CheckBox", { x + 116, y + 8, x + 172, y + 64 }, mm("jdh"));
    mark.checkable = true;
    mark.checked = std::find(sc.selected.begin(), sc.selected.end(), i) != sc.selected.end();
    mark.on_tap([&sc, i] {
        auto it = std::find(sc.selected.begin(), sc.selected.end(), i);
        if (it != sc.selected.end())
            sc.selected.erase(it);
        else if (sc.selected.size() < 9)
            sc.selected.push_back(i);
    });
}

void build_album(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    UiNode& bar = action_bar(s, frame, mm("ch5"), mm("b5i"), "图片和视频");
    const auto pics = s.album();
    const std::string send_label = sc.selected.empty() ? "发送" : "发送(" + std::to_string(sc.selected.size()) + "/9)";
    UiNode& send = bar.add(BT, { 560, 64, 704, 128 }, mm("kaq"), send_label);
    send.enabled = !sc.selected.empty();
    send.on_tap([&s, &sc] { album_send(s, sc); });
    UiNode& grid = frame.add("android.widget.GridView", { 0, 144, W, 1168 }, mm("ch9"));
    grid.scrollable = grid.clips = true;
    for (std::size_t i = 0; i < pics.size(); ++i)
        album_item(sc, static_cast<int>(i), grid);
    if (pics.empty())
        frame.add(TV, { 0, 600, W, 660 }, mm("ch8"), "暂无图片");
    UiNode& bottom = frame.add(RL, { 0, 1168, W, H }, mm("ch6"));
    bottom.add(TV, { 24, 1196, 160, 1252 }, mm("ch7"), "预览");
    bottom.add("android.widget.CheckBox", { 280, 1196, 440, 1252 }, mm("jdo"), "原图").checkable = true;
}

// A list of rows with an icon and a label; `open` (when given) is what a tap on a row does.
void labelled_rows(UiNode& list, int y, int step, const std::vector<const char*>& labels, const std::string& icon_id,
    const std::string& label_id, const std::function<void(const std::string&)>& open)
{
    for (const std::string label : labels) {
        UiNode& r = list.add(LL, { 0, y, W, y + 112 });
        r.clickable = true;
        if (open)
            r.on_tap([open, label] { open(label); });
        r.add(IV, { 24, y + 24, 88, y + 88 }, icon_id);
        r.add(TV, { 112, y + 36, 600, y + 76 }, label_id, label);
        y += step;
    }
}

// "选择文件": files of chats or of the phone.
void build_file_source(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    action_bar(s, frame, mm("ch5"), mm("b5i"), "选择文件");
    UiNode& list = frame.add(LV, { 0, 144, W, H }, mm("dq1"));
    labelled_rows(list, 160, 128, { "聊天中的文件", "手机文件" }, mm("dq2"), mm("dq3"),
        [&s, ci = sc.chat](const std::string& label) {
            if (label != "手机文件")
                return;
            Screen next;
            next.chat = ci;
            s.push(wechat_package, phone_files_screen, next);
        });
}

// "手机文件": folders, and the text button "选取" (dq9) that opens Android's picker.
void build_phone_files(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& frame = wechat_frames(root);
    UiNode& bar = action_bar(s, frame, mm("ch5"), mm("b5i"), "手机文件");
    bar.add(TV, { 576, 64, 704, 128 }, mm("dq9"), "选取").on_tap([&s, ci = sc.chat] {
        s.picker_chat = ci;
        AppState& d = s.app(documents_package);
        d.stack.clear();
        d.running = true;
        d.ready_at = s.now();
        s.front = documents_package;
        s.push(documents_package, picker_screen);
    });
    UiNode& list = frame.add(LV, { 0, 144, W, H }, mm("dq4"));
    labelled_rows(list, 144, 112, { "下载", "文档", "图片", "音乐", "视频" }, mm("dq5"), mm("dq6"), nullptr);
}

// The confirmation after a file is picked: a dialog window of its own ("发送给：", the
// chat, the file, "取消" / "发送"); the chat behind is not in a look.
void build_confirm_file(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& dialog = root.add(LL, root.bounds, mm("dlg"));
    dialog.add(TV, { 100, 450, 620, 500 }, mm("dlh"), "发送给：");
    dialog.add(TV, { 100, 510, 620, 560 }, mm("dli"), s.chats[static_cast<std::size_t>(sc.chat)].name);
    dialog.add(TV, { 100, 600, 620, 660 }, mm("dlj"), "[文件] " + sc.file);
    UiNode& buttons = dialog.add(LL, { 60, 760, 660, 860 });
    buttons.add(BT, { 60, 760, 360, 860 }, mm("dlk"), "取消").on_tap([&s] { s.pop(wechat_package); });
    buttons.add(BT, { 360, 760, 660, 860 }, mm("dll"), "发送").on_tap([&s, ci = sc.chat, name = sc.file] {
        s.pop(wechat_package);
        s.send(ci, "file", name);
    });
}

} // namespace

constexpr const char* chatting_ui = "com.tencent.mm/com.tencent.mm.ui.chatting.ChattingUI";
constexpr const char* file_selector_ui = "com.tencent.mm/com.tencent.mm.pluginsdk.ui.tools.FileSelectorUI";

// Back closes the panel first.
constexpr ScreenType chat_screen = complete({
    .name = "chat",
    .activity = chatting_ui,
    .build = build_chat,
    .back = [](Phone::State&, Screen& sc) { return std::exchange(sc.panel, false); },
});

constexpr ScreenType album_screen = complete({
    .name = "album",
    .activity = "com.tencent.mm/com.tencent.mm.plugin.gallery.ui.AlbumPreviewUI",
    .build = build_album,
});

constexpr ScreenType file_source_screen = complete({
    .name = "file_source",
    .activity = file_selector_ui,
    .build = build_file_source,
});

constexpr ScreenType phone_files_screen = complete({
    .name = "phone_files",
    .activity = file_selector_ui,
    .build = build_phone_files,
});

constexpr ScreenType confirm_file_screen = complete({
    .name = "confirm_file",
    .activity = chatting_ui,
    .build = build_confirm_file,
    .own_window = true,
    .window = { 60, 420, 660, 860 },
});

} // namespace phonesim
