#pragma once
// The windows of the simulated apps, one builder per screen, each to be read against what
// the real app shows on a 720x1280 screen: the framing layouts before any content, WeChat's
// short obfuscated ids, only the rows that are on screen (clipped to it), and dialogs as
// windows of their own (a look sees the front window only). A node's action changes the
// state as a tap on the real control would.
#include "phone_state.h"

#include <functional>
#include <memory>
#include <string>

namespace phonesim {

namespace screen {

constexpr int W = 720;
constexpr int H = 1280;
inline const Rect full { 0, 0, W, H };

inline constexpr const char* LL = "android.widget.LinearLayout";
inline constexpr const char* RL = "android.widget.RelativeLayout";
inline constexpr const char* FL = "android.widget.FrameLayout";
inline constexpr const char* TV = "android.widget.TextView";
inline constexpr const char* IV = "android.widget.ImageView";
inline constexpr const char* IB = "android.widget.ImageButton";
inline constexpr const char* ET = "android.widget.EditText";
inline constexpr const char* BT = "android.widget.Button";
inline constexpr const char* LV = "android.widget.ListView";
inline constexpr const char* VW = "android.view.View";
inline constexpr const char* VG = "android.view.ViewGroup";

// WeChat's resource id of that short name.
inline std::string mm(const std::string& name)
{
    return std::string(wechat_package) + ":id/" + name;
}
// The document picker's resource id of that name.
inline std::string docs(const std::string& name)
{
    return std::string(documents_package) + ":id/" + name;
}

// The layouts every activity window of WeChat starts with; gives the content layout.
UiNode& wechat_frames(UiNode& root);
// An action bar with a return control of the given id (content-desc "返回") and a title.
UiNode& action_bar(UiNode& parent, const std::string& bar_id, const std::string& back_id, const std::string& title,
    std::function<void()> on_back);
// A row of a list clipped to the list's area; nothing when it is wholly outside (a real
// list has no view for a row off screen).
UiNode* clipped_child(UiNode& parent, const std::string& cls, Rect bounds, const Rect& area, const std::string& id = {},
    const std::string& text = {});

} // namespace screen

// The window in front, as it is now.
std::shared_ptr<UiNode> build_front_window(Phone::State& s);

// System and the small apps (screens_system.cpp).
void build_boot_animation(UiNode& root);
void build_launcher(Phone::State& s, UiNode& root);
void build_gallery(Phone::State& s, Screen& sc, UiNode& root);
std::shared_ptr<UiNode> build_gallery_menu(Phone::State& s, Screen& sc);
void build_picker(Phone::State& s, Screen& sc, UiNode& root);
std::shared_ptr<UiNode> build_not_responding(Phone::State& s);

// WeChat (wechat_*.cpp).
void build_splash(UiNode& root);
void build_wechat_home(Phone::State& s, Screen& sc, UiNode& root);
void build_chat(Phone::State& s, Screen& sc, UiNode& root);
void build_album(Phone::State& s, Screen& sc, UiNode& root);
void build_file_source(Phone::State& s, Screen& sc, UiNode& root);
void build_phone_files(Phone::State& s, Screen& sc, UiNode& root);
std::shared_ptr<UiNode> build_send_file_dialog(Phone::State& s, Screen& sc);
void build_new_friends(Phone::State& s, Screen& sc, UiNode& root);
void build_verify_friend(Phone::State& s, Screen& sc, UiNode& root);
void build_contact(Phone::State& s, Screen& sc, UiNode& root);
void build_moments(Phone::State& s, Screen& sc, UiNode& root);
std::shared_ptr<UiNode> build_update_dialog(Phone::State& s);

} // namespace phonesim
