// The system's windows and the small apps: boot animation, launcher, gallery with its
// overflow menu, Android's document picker (com.android.documentsui) and the window of an
// app that does not respond.
#include "screens.h"

namespace phonesim {

using namespace screen;

void build_boot_animation(UiNode& root)
{
    root.add(IV, full, "com.android.systemui:id/boot_animation");
}

void build_launcher(Phone::State& s, UiNode& root)
{
    UiNode& a = root.add(FL, full, "com.android.launcher3:id/launcher");
    UiNode& b = a.add(FL, full, "com.android.launcher3:id/drag_layer");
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
        const std::string pkg = package;
        icon.on_tap([&s, pkg] {
            if (!pkg.empty())
                s.start(pkg);
        });
        ++i;
    }
    UiNode& dock = b.add(VG, { 0, 1088, W, H }, "com.android.launcher3:id/hotseat");
    dock.add(TV, { 300, 1120, 420, 1240 }, {}, "所有应用").desc = "所有应用";
}

// Gallery2's album page: a GL surface, an action bar with the overflow button.
void build_gallery(Phone::State&, Screen& sc, UiNode& root)
{
    UiNode& a = root.add(LL, full);
    UiNode& content = a.add(FL, { 0, 48, W, H }, "android:id/content");
    UiNode& gl = content.add(FL, { 0, 48, W, H }, "com.android.gallery3d:id/gallery_root");
    gl.add("android.opengl.GLSurfaceView", { 0, 48, W, H }, "com.android.gallery3d:id/gl_root_view");
    UiNode& bar = a.add(VG, { 0, 48, W, 160 }, "android:id/action_bar");
    bar.add(TV, { 32, 70, 400, 138 }, {}, "相册");
    UiNode& more = bar.add(IB, { 624, 48, W, 160 });
    more.desc = "更多选项";
    more.on_tap([&sc] { sc.menu = true; });
}

// The overflow menu is a pop-up window of its own: a ListView of LinearLayout >
// LinearLayout > RelativeLayout > TextView android:id/title. A tap outside closes it.
std::shared_ptr<UiNode> build_gallery_menu(Phone::State& s, Screen& sc)
{
    const Rect bounds { 368, 56, 712, 56 + 4 * 96 };
    auto root = make_window(gallery_package, bounds);
    root->outside = [&sc] { sc.menu = false; };
    UiNode& list = root->add(LV, bounds);
    const char* entries[] = { "选择相册", "按时间分组", "刷新", "设置" };
    for (int i = 0; i < 4; ++i) {
        const int y = 56 + i * 96;
        UiNode& outer = list.add(LL, { 368, y, 712, y + 96 });
        const bool refresh = i == 2;
        outer.on_tap([&s, &sc, refresh] {
            sc.menu = false;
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
    return root;
}

namespace {

// Picking a file returns to WeChat, which asks whether to send it.
void pick_file(Phone::State& s, const std::string& name)
{
    s.stop(documents_package);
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
}

void picker_toolbar(Phone::State& s, Screen& sc, UiNode& main)
{
    UiNode& tb = main.add(VG, { 0, 48, W, 160 }, docs("toolbar"));
    tb.add(IB, { 0, 48, 112, 160 }).desc = "显示根目录";
    if (!sc.searching) {
        tb.add(TV, { 112, 72, 500, 136 }, {}, "最近");
        UiNode& search = tb.add(TV, { 528, 48, 624, 160 }, docs("menu_search"));
        search.desc = "搜索";
        search.on_tap([&sc] {
            sc.searching = true;
            sc.focused = true;
            sc.query.clear();
        });
        tb.add(IV, { 624, 48, W, 160 }).desc = "更多选项";
        return;
    }
    UiNode& bar = tb.add(LL, { 112, 48, W, 160 }, "android:id/search_bar");
    UiNode& plate = bar.add(LL, { 112, 64, 640, 144 }, "android:id/search_plate");
    // The hint ends in the ellipsis character, not three dots.
    UiNode& field
        = plate.add(ET, { 112, 64, 640, 144 }, "android:id/search_src_text", sc.query.empty() ? "搜索…" : sc.query);
    field.focusable = true;
    field.focused = sc.focused;
    field.on_tap([&sc] { sc.focused = true; });
    if (!sc.query.empty()) {
        UiNode& close = bar.add(IV, { 640, 64, W, 144 }, "android:id/search_close_btn");
        close.desc = "清除查询";
        close.on_tap([&s, &sc] {
            sc.query.clear();
            s.query_typed(sc);
        });
    }
}

// item_doc_list: icon_mime and icon_thumb in the icon frame, the name in android:id/title.
void picker_list_row(
    Phone::State& s, UiNode& list, const Rect& area, int y, const std::string& name, const StoredFile& file)
{
    UiNode* row = clipped_child(list, LL, { 0, y, W, y + 144 }, area, docs("item_root"));
    if (!row)
        return;
    row->focusable = true;
    row->on_tap([&s, name] { pick_file(s, name); });
    if (UiNode* icon = clipped_child(*row, FL, { 24, y + 32, 104, y + 112 }, area, docs("icon"))) {
        clipped_child(*icon, IV, { 24, y + 32, 104, y + 112 }, area, docs("icon_mime"));
        clipped_child(*icon, IV, { 24, y + 32, 104, y + 112 }, area, docs("icon_thumb"));
    }
    UiNode* details = clipped_child(*row, LL, { 128, y + 24, 696, y + 120 }, area);
    if (!details)
        return;
    clipped_child(*details, TV, { 128, y + 24, 696, y + 68 }, area, "android:id/title", name);
    if (UiNode* line = clipped_child(*details, LL, { 128, y + 76, 696, y + 116 }, area)) {
        clipped_child(*line, TV, { 128, y + 76, 400, y + 116 }, area, docs("date"), "2026年1月1日");
        clipped_child(
            *line, TV, { 420, y + 76, 696, y + 116 }, area, docs("size"), std::to_string(file.bytes.size()) + " B");
    }
}

// item_doc_grid: the picture in thumbnail, the name in android:id/title below it.
void picker_grid_cell(
    Phone::State& s, UiNode& list, const Rect& area, int x, int y, const std::string& name, const StoredFile& file)
{
    UiNode* item = clipped_child(list, FL, { x, y, x + 360, y + 360 }, area, docs("item_root"));
    if (!item)
        return;
    item->focusable = true;
    item->on_tap([&s, name] { pick_file(s, name); });
    UiNode& card = item->add(LL, item->bounds);
    if (UiNode* frame = clipped_child(card, FL, { x + 16, y + 16, x + 344, y + 260 }, area)) {
        clipped_child(*frame, IV, { x + 16, y + 16, x + 344, y + 260 }, area, docs("thumbnail"));
        clipped_child(*frame, IV, { x + 148, y + 106, x + 212, y + 170 }, area, docs("icon_mime"));
    }
    if (UiNode* details = clipped_child(card, LL, { x + 16, y + 268, x + 344, y + 344 }, area)) {
        clipped_child(*details, TV, { x + 16, y + 268, x + 344, y + 304 }, area, "android:id/title", name);
        clipped_child(*details, TV, { x + 16, y + 308, x + 344, y + 344 }, area, docs("date"),
            std::to_string(file.bytes.size()) + " B");
    }
}

} // namespace

void build_picker(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& a = root.add(LL, full);
    UiNode& content = a.add(FL, { 0, 48, W, H }, "android:id/content");
    UiNode& drawer = content.add("android.support.v4.widget.DrawerLayout", { 0, 48, W, H }, docs("drawer_layout"));
    UiNode& main = drawer.add(LL, { 0, 48, W, H });
    picker_toolbar(s, sc, main);
    const Rect area = *s.list_area(sc);
    UiNode& dir = main.add(FL, area, docs("container_directory"));
    UiNode& list = dir.add("android.support.v7.widget.RecyclerView", area, docs("dir_list"));
    list.scrollable = true;
    // The list shows the results of the last search that ran, not of what the field holds.
    const auto files = s.picker_files(sc.searched);
    if (files.empty()) {
        dir.add(TV, { 0, 600, W, 680 }, docs("message"), "无任何文件");
        return;
    }
    const bool grid = s.faults->picker_view == "grid";
    const int top = area.y1 - s.scroll_of(sc);
    int i = 0;
    for (const auto& [path, file] : files) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (grid)
            picker_grid_cell(s, list, area, (i % 2) * 360, top + (i / 2) * 360, name, *file);
        else
            picker_list_row(s, list, area, top + i * 144, name, *file);
        ++i;
    }
}

// AppNotRespondingDialog: an AlertDialog of the system (package "android") that cannot be
// cancelled. Android 6 has the message and two buttons; from Android 7 a title and the
// app_anr_dialog layout's aerr_close and aerr_wait.
std::shared_ptr<UiNode> build_not_responding(Phone::State& s)
{
    const Rect bounds { 48, 440, 672, 840 };
    auto root = make_window("android", bounds);
    UiNode& panel = root->add(LL, bounds, "android:id/parentPanel");
    auto close_app = [&s] {
        s.faults->popup.clear();
        s.stop(wechat_package);
    };
    auto wait = [&s] { s.faults->popup.clear(); };
    if (s.options.sdk < 24) {
        UiNode& content = panel.add(LL, { 48, 440, 672, 720 }, "android:id/contentPanel");
        content.add(TV, { 96, 480, 624, 600 }, "android:id/message", "“微信”无响应。要将其关闭吗？");
        UiNode& buttons = panel.add(LL, { 48, 740, 672, 840 }, "android:id/buttonPanel");
        buttons.add(BT, { 48, 740, 360, 840 }, "android:id/button1", "确定").on_tap(close_app);
        buttons.add(BT, { 360, 740, 672, 840 }, "android:id/button2", "等待").on_tap(wait);
        return root;
    }
    UiNode& top = panel.add(LL, { 48, 440, 672, 560 }, "android:id/topPanel");
    top.add(TV, { 96, 470, 624, 530 }, "android:id/alertTitle", "微信没有响应");
    UiNode& custom = panel.add(FL, { 48, 560, 672, 840 }, "android:id/customPanel");
    UiNode& column = custom.add(LL, { 48, 580, 672, 820 });
    column.add(BT, { 48, 600, 672, 700 }, "android:id/aerr_close", "关闭应用").on_tap(close_app);
    column.add(BT, { 48, 710, 672, 810 }, "android:id/aerr_wait", "等待").on_tap(wait);
    return root;
}

} // namespace phonesim
