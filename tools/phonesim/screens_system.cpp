// The system's screens and the small apps: launcher, gallery with its overflow menu, and
// Android's document picker (com.android.documentsui).
#include "screens.h"

namespace phonesim {

using namespace screen;

namespace {

void build_launcher(Phone::State& s, Screen&, UiNode& root)
{
    UiNode& b
        = root.add(FL, full, "com.android.launcher3:id/launcher").add(FL, full, "com.android.launcher3:id/drag_layer");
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
        icon.on_tap([&s, pkg = std::string(package)] {
            if (!pkg.empty())
                s.start(pkg);
        });
        ++i;
    }
    UiNode& dock = b.add(VG, { 0, 1088, W, H }, "com.android.launcher3:id/hotseat");
    dock.add(TV, { 300, 1120, 420, 1240 }, {}, "所有应用").desc = "所有应用";
}

// Gallery2's album page: a GL surface, an action bar with the overflow button.
void build_gallery(Phone::State& s, Screen&, UiNode& root)
{
    UiNode& a = root.add(LL, full);
    a.add(FL, { 0, 48, W, H }, "android:id/content")
        .add(FL, { 0, 48, W, H }, "com.android.gallery3d:id/gallery_root")
        .add("android.opengl.GLSurfaceView", { 0, 48, W, H }, "com.android.gallery3d:id/gl_root_view");
    UiNode& bar = a.add(VG, { 0, 48, W, 160 }, "android:id/action_bar");
    bar.add(TV, { 32, 70, 400, 138 }, {}, "相册");
    UiNode& more = bar.add(IB, { 624, 48, W, 160 });
    more.desc = "更多选项";
    more.on_tap([&s] { s.push(gallery_package, gallery_menu_screen); });
}

// The overflow menu is a pop-up window of its own: a ListView of LinearLayout >
// LinearLayout > RelativeLayout > TextView android:id/title. A tap outside closes it.
void build_gallery_menu(Phone::State& s, Screen&, UiNode& root)
{
    root.outside = [&s] { s.pop(gallery_package); };
    UiNode& list = root.add(LV, root.bounds);
    const char* entries[] = { "选择相册", "按时间分组", "刷新", "设置" };
    for (int i = 0; i < 4; ++i) {
        const int y = 56 + i * 96;
        UiNode& outer = list.add(LL, { 368, y, 712, y + 96 });
        outer.on_tap([&s, refresh = i == 2] {
            s.pop(gallery_package);
            if (!refresh)
                return;
            ++s.gallery_refreshes;
            for (Picture& p : s.pictures)
                p.scanned = true;
        });
        outer.add(LL, { 368, y, 712, y + 96 })
            .add(RL, { 400, y, 680, y + 96 })
            .add(TV, { 400, y + 24, 680, y + 72 }, "android:id/title", entries[i]);
    }
}

// Picking a file returns to WeChat, which asks whether to send it.
void pick_file(Phone::State& s, const std::string& name)
{
    s.stop(documents_package);
    s.front = wechat_package;
    AppState& wx = s.app(wechat_package);
    while (!wx.stack.empty()
        && (wx.stack.back().type == &phone_files_screen || wx.stack.back().type == &file_source_screen))
        wx.stack.pop_back();
    Screen confirm;
    confirm.chat = s.picker_chat;
    confirm.file = name;
    s.push(wechat_package, confirm_file_screen, confirm);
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
    if (sc.query.empty())
        return;
    UiNode& close = bar.add(IV, { 640, 64, W, 144 }, "android:id/search_close_btn");
    close.desc = "清除查询";
    close.on_tap([&s, &sc] {
        sc.query.clear();
        s.query_typed(sc);
    });
}

// item_doc_list: icon_mime and icon_thumb in the icon frame, the name in android:id/title.
void picker_list_row(Phone::State& s, UiNode& list, int y, const std::string& name, const StoredFile& file)
{
    UiNode& row = list.add(LL, { 0, y, W, y + 144 }, docs("item_root"));
    row.focusable = true;
    row.on_tap([&s, name] { pick_file(s, name); });
    UiNode& icon = row.add(FL, { 24, y + 32, 104, y + 112 }, docs("icon"));
    icon.add(IV, { 24, y + 32, 104, y + 112 }, docs("icon_mime"));
    icon.add(IV, { 24, y + 32, 104, y + 112 }, docs("icon_thumb"));
    UiNode& details = row.add(LL, { 128, y + 24, 696, y + 120 });
    details.add(TV, { 128, y + 24, 696, y + 68 }, "android:id/title", name);
    UiNode& line = details.add(LL, { 128, y + 76, 696, y + 116 });
    line.add(TV, { 128, y + 76, 400, y + 116 }, docs("date"), "2026年1月1日");
    line.add(TV, { 420, y + 76, 696, y + 116 }, docs("size"), std::to_string(file.bytes.size()) + " B");
}

// item_doc_grid: the picture in thumbnail, the name in android:id/title below it.
void picker_grid_cell(Phone::State& s, UiNode& list, int x, int y, const std::string& name, const StoredFile& file)
{
    UiNode& item = list.add(FL, { x, y, x + 360, y + 360 }, docs("item_root"));
    item.focusable = true;
    item.on_tap([&s, name] { pick_file(s, name); });
    UiNode& card = item.add(LL, item.bounds);
    UiNode& frame = card.add(FL, { x + 16, y + 16, x + 344, y + 260 });
    frame.add(IV, { x + 16, y + 16, x + 344, y + 260 }, docs("thumbnail"));
    frame.add(IV, { x + 148, y + 106, x + 212, y + 170 }, docs("icon_mime"));
    UiNode& details = card.add(LL, { x + 16, y + 268, x + 344, y + 344 });
    details.add(TV, { x + 16, y + 268, x + 344, y + 304 }, "android:id/title", name);
    details.add(TV, { x + 16, y + 308, x + 344, y + 344 }, docs("date"), std::to_string(file.bytes.size()) + " B");
}

void build_picker(Phone::State& s, Screen& sc, UiNode& root)
{
    UiNode& main = root.add(LL, full)
                       .add(FL, { 0, 48, W, H }, "android:id/content")
                       .add("android.support.v4.widget.DrawerLayout", { 0, 48, W, H }, docs("drawer_layout"))
                       .add(LL, { 0, 48, W, H });
    picker_toolbar(s, sc, main);
    UiNode& dir = main.add(FL, *s.list_area(sc), docs("container_directory"));
    int top = 0;
    UiNode& list = s.add_list(sc, dir, "android.support.v7.widget.RecyclerView", docs("dir_list"), top);
    // The list shows the results of the last search that ran, not of what the field holds.
    const auto files = s.picker_files(sc.searched);
    if (files.empty())
        dir.add(TV, { 0, 600, W, 680 }, docs("message"), "无任何文件");
    const bool grid = s.faults->picker_view == "grid";
    int i = 0;
    for (const auto& [path, file] : files) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (grid)
            picker_grid_cell(s, list, (i % 2) * 360, top + (i / 2) * 360, name, *file);
        else
            picker_list_row(s, list, top + i * 144, name, *file);
        ++i;
    }
}

// The picker's rows: 144 px in the list view, two 360 px cells a row in the grid.
std::optional<int> picker_height(const Phone::State& s, const Screen& sc)
{
    const auto files = static_cast<int>(s.picker_files(sc.searched).size());
    return s.faults->picker_view == "grid" ? (files + 1) / 2 * 360 : files * 144;
}

// Back leaves the search first, then the picker.
bool picker_back(Phone::State& s, Screen& sc)
{
    if (sc.searching) {
        sc.searching = sc.search_pending = false;
        sc.query.clear();
        sc.searched.clear();
    } else {
        s.stop(documents_package);
        s.front = wechat_package;
    }
    return true;
}

} // namespace

constexpr ScreenType launcher_screen = complete({
    .name = "launcher",
    .activity = "com.android.launcher3/com.android.launcher3.Launcher",
    .build = build_launcher,
});

constexpr ScreenType gallery_screen = complete({
    .name = "gallery",
    .activity = "com.android.gallery3d/com.android.gallery3d.app.GalleryActivity",
    .build = build_gallery,
});

constexpr ScreenType gallery_menu_screen = complete({
    .name = "gallery_menu",
    .activity = "com.android.gallery3d/com.android.gallery3d.app.GalleryActivity",
    .build = build_gallery_menu,
    .own_window = true,
    .window = { 368, 56, 712, 56 + 4 * 96 },
    .window_title = "PopupWindow:5e1d0c3",
});

constexpr ScreenType picker_screen = complete({
    .name = "picker",
    .activity = "com.android.documentsui/com.android.documentsui.picker.PickActivity",
    .build = build_picker,
    .list = { 0, 160, W, H },
    .content_height = picker_height,
    .back = picker_back,
});

} // namespace phonesim
