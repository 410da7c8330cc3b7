// Which window is in front, and the pieces WeChat's windows share.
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

UiNode& action_bar(UiNode& parent, const std::string& bar_id, const std::string& back_id, const std::string& title,
    std::function<void()> on_back)
{
    UiNode& bar = parent.add(LL, { 0, 48, W, 144 }, bar_id);
    UiNode& back = bar.add(LL, { 0, 48, 96, 144 }, back_id);
    back.desc = "返回";
    back.on_tap(std::move(on_back));
    back.add(IV, { 24, 72, 72, 120 });
    UiNode& t = bar.add(LL, { 96, 48, 560, 144 });
    t.add(TV, { 96, 70, 560, 122 }, mm("obn"), title);
    return bar;
}

UiNode* clipped_child(UiNode& parent, const std::string& cls, Rect bounds, const Rect& area, const std::string& id,
    const std::string& text)
{
    const Rect visible = bounds.clipped(area);
    if (visible.empty())
        return nullptr;
    return &parent.add(cls, visible, id, text);
}

} // namespace screen

using namespace screen;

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
    const bool wechat = s.front == wechat_package;
    // The system's window of an app that does not respond is in front of the app.
    if (wechat && s.faults->popup == "anr")
        return build_not_responding(s);
    if (s.starting()) {
        auto root = make_window(s.front, full);
        if (wechat)
            build_splash(*root);
        return root;
    }
    // Dialogs and pop-up menus are windows of their own in front of their activity.
    if (wechat && s.faults->popup == "update")
        return build_update_dialog(s);
    if (sc.kind == ScreenKind::confirm_file)
        return build_send_file_dialog(s, sc);
    if (sc.kind == ScreenKind::gallery && sc.menu)
        return build_gallery_menu(s, sc);

    auto root = make_window(s.front, full);
    switch (sc.kind) {
    case ScreenKind::launcher:
        build_launcher(s, *root);
        break;
    case ScreenKind::gallery:
        build_gallery(s, sc, *root);
        break;
    case ScreenKind::picker:
        build_picker(s, sc, *root);
        break;
    case ScreenKind::wechat_home:
        build_wechat_home(s, sc, *root);
        break;
    case ScreenKind::chat:
        build_chat(s, sc, *root);
        break;
    case ScreenKind::album:
        build_album(s, sc, *root);
        break;
    case ScreenKind::file_source:
        build_file_source(s, sc, *root);
        break;
    case ScreenKind::phone_files:
        build_phone_files(s, sc, *root);
        break;
    case ScreenKind::new_friends:
        build_new_friends(s, sc, *root);
        break;
    case ScreenKind::verify_friend:
        build_verify_friend(s, sc, *root);
        break;
    case ScreenKind::contact:
        build_contact(s, sc, *root);
        break;
    case ScreenKind::moments:
        build_moments(s, sc, *root);
        break;
    case ScreenKind::confirm_file:
        break;
    }
    return root;
}

} // namespace phonesim
