// Which window is in front, the pop-ups a fault switch puts in front of WeChat, and the
// pieces WeChat's windows share.
#include "screens.h"

namespace phonesim {

namespace screen {

UiNode& wechat_frames(UiNode& root)
{
    UiNode& a = root.add(LL, { 0, 0, W, H });
    UiNode& b = a.add(FL, { 0, 48, W, H }, "android:id/content");
    UiNode& c = b.add(FL, { 0, 48, W, H });
    return c.add(LL, { 0, 48, W, H });
}

UiNode& action_bar(
    Phone::State& s, UiNode& parent, const std::string& bar_id, const std::string& back_id, const std::string& title)
{
    UiNode& bar = parent.add(LL, { 0, 48, W, 144 }, bar_id);
    UiNode& back = bar.add(LL, { 0, 48, 96, 144 }, back_id);
    back.desc = "返回";
    back.on_tap([&s] { s.pop(wechat_package); });
    back.add(IV, { 24, 72, 72, 120 });
    UiNode& t = bar.add(LL, { 96, 48, 560, 144 });
    t.add(TV, { 96, 70, 560, 122 }, mm("obn"), title);
    return bar;
}

} // namespace screen

using namespace screen;

namespace {

// "发现新版本": "以后再说" and "立即更新" (and Back) close it; taps outside it do nothing.
std::shared_ptr<UiNode> update_dialog(Phone::State& s)
{
    const Rect bounds { 60, 440, 660, 840 };
    auto root = make_window(wechat_package, bounds);
    UiNode& dialog = root->add(LL, bounds, mm("dlm"));
    dialog.add(TV, { 100, 470, 620, 530 }, mm("dln"), "发现新版本");
    dialog.add(TV, { 100, 550, 620, 700 }, mm("dlo"), "微信 8.0.50 已发布，是否立即更新？");
    UiNode& buttons = dialog.add(LL, { 60, 740, 660, 840 });
    auto close = [&s] { s.faults->popup.clear(); };
    buttons.add(BT, { 60, 740, 360, 840 }, mm("dlk"), "以后再说").on_tap(close);
    buttons.add(BT, { 360, 740, 660, 840 }, mm("dll"), "立即更新").on_tap(close);
    return root;
}

// AppNotRespondingDialog: an AlertDialog of the system (package "android") that cannot be
// cancelled. Android 6 has the message and two buttons; from Android 7 a title and the
// app_anr_dialog layout's aerr_close and aerr_wait.
std::shared_ptr<UiNode> not_responding(Phone::State& s)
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
    UiNode& column = panel.add(FL, { 48, 560, 672, 840 }, "android:id/customPanel").add(LL, { 48, 580, 672, 820 });
    column.add(BT, { 48, 600, 672, 700 }, "android:id/aerr_close", "关闭应用").on_tap(close_app);
    column.add(BT, { 48, 710, 672, 810 }, "android:id/aerr_wait", "等待").on_tap(wait);
    return root;
}

const PopupType popups[] = {
    { "update", wechat_package, nullptr, true, false, update_dialog },
    { "anr", "android", "Application Not Responding: com.tencent.mm", false, true, not_responding },
};

} // namespace

const PopupType* popup_named(const std::string& name)
{
    for (const PopupType& p : popups)
        if (name == p.name)
            return &p;
    return nullptr;
}

void build_splash(UiNode& root)
{
    root.add(LL, full).add(FL, { 0, 48, W, H }, "android:id/content").add(IV, { 0, 48, W, H }, mm("dwa"));
}

void build_boot_animation(UiNode& root)
{
    root.add(IV, full, "com.android.systemui:id/boot_animation");
}

std::shared_ptr<UiNode> build_front_window(Phone::State& s)
{
    if (s.booting()) {
        auto root = make_window("com.android.systemui", full);
        build_boot_animation(*root);
        return root;
    }
    if (!s.front_screen())
        s.go_home();
    Screen& sc = *s.front_screen();
    // A pop-up is a window of its own in front of the app; the system's shows over the
    // starting window too.
    const PopupType* popup = s.popup();
    if (popup && (popup->over_splash || !s.starting()))
        return popup->build(s);
    auto root = make_window(s.front, sc.type->window);
    if (s.starting()) {
        root->bounds = full;
        if (s.front == wechat_package)
            build_splash(*root);
        return root;
    }
    sc.type->build(s, sc, *root);
    return root;
}

} // namespace phonesim
