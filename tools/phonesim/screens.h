#pragma once
// The windows of the simulated apps, each to be read against what the real app shows on a
// 720x1280 screen: the framing layouts before any content, WeChat's short obfuscated ids,
// only the rows that are on screen (clipped to it), and dialogs as windows of their own (a
// look sees the front window only). A node's action changes the state as a tap on the
// real control would.
//
// Each kind of screen is one ScreenType, defined beside its builder (screens_system.cpp,
// wechat_*.cpp) and declared at the end of this file: that is all a new screen takes.
#include "phone_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace phonesim {

using Build = void (*)(Phone::State&, Screen&, UiNode& root);

// What the phone knows of one kind of screen. A screen without its name, activity or
// builder does not compile (complete()).
struct ScreenType {
    const char* name = nullptr; // as the control channel's "screen" says it
    const char* activity = nullptr; // "package/class"; a dialog's is the activity it sits on
    Build build = nullptr; // fills the window's root
    // A dialog or a pop-up menu: a window of its own in front of its activity, with these
    // bounds, titled after the activity or (pop-up menus) `window_title`.
    bool own_window = false;
    Rect window { 0, 0, 720, 1280 };
    const char* window_title = nullptr;
    // The list that scrolls: where it is, and how tall its content is (nothing: no list now).
    Rect list {};
    std::optional<int> (*content_height)(const Phone::State&, const Screen&) = nullptr;
    // Back first closes what is open inside the screen: true when it did.
    bool (*back)(Phone::State&, Screen&) = nullptr;
    std::string package() const { return std::string(activity).substr(0, std::string(activity).find('/')); }
};

consteval ScreenType complete(ScreenType t)
{
    if (!t.name || !t.activity || !t.build)
        throw "a screen needs its name, its activity and its builder";
    return t;
}

// A window in front of WeChat that a fault switch puts there ("popup").
struct PopupType {
    const char* name; // the switch's value
    const char* package; // "android" for the system's window
    const char* title; // the window's title; null: after the activity below
    bool back_closes;
    bool over_splash; // shows while WeChat still starts
    std::shared_ptr<UiNode> (*build)(Phone::State&);
};
const PopupType* popup_named(const std::string& name);

// The window in front, as it is now.
std::shared_ptr<UiNode> build_front_window(Phone::State& s);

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
// An action bar with a return control of the given id (content-desc "返回") and a title;
// the control leaves the screen.
UiNode& action_bar(
    Phone::State& s, UiNode& parent, const std::string& bar_id, const std::string& back_id, const std::string& title);

} // namespace screen

// The screens (screens_system.cpp: the system and the small apps; wechat_*.cpp: WeChat).
extern const ScreenType launcher_screen, gallery_screen, gallery_menu_screen, picker_screen;
extern const ScreenType home_screen, list_screen, chat_screen, album_screen, file_source_screen, phone_files_screen,
    confirm_file_screen;
extern const ScreenType new_friends_screen, verify_friend_screen, contact_screen, moments_screen;
extern const ScreenType search_screen;
// Opens WeChat's search with its field focused; a change of the typed text.
void open_search(Phone::State& s);
void search_typed(Phone::State& s, Screen& search);

// The splash of a starting WeChat, the boot animation.
void build_splash(UiNode& root);
void build_boot_animation(UiNode& root);

} // namespace phonesim
