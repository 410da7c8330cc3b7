// WeChat's start screen and its new-version prompt, a dialog window of its own in front of
// the home screen (the home's markers are then not in a look).
#include "screens.h"

namespace phonesim {

using namespace screen;

void build_splash(UiNode& root)
{
    UiNode& a = root.add(LL, full);
    UiNode& c = a.add(FL, { 0, 48, W, H }, "android:id/content");
    c.add(IV, { 0, 48, W, H }, mm("dwa"));
}

// "发现新版本": "以后再说" and "立即更新" (and Back) close it; taps outside it do nothing.
std::shared_ptr<UiNode> build_update_dialog(Phone::State& s)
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

} // namespace phonesim
