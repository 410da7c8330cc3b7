#pragma once
// The simulated phone's screens: MuMu's Android with a launcher, the gallery, WeChat and
// Android's document picker. It keeps the apps' state, builds the window in front for
// every look, and changes state on taps, swipes, keys and typed text as the apps would.
// Time (app starts, feeds loading, animations, flings, the picker's search) runs on the
// Clock it is given, so in-process tests drive it with the test clock.
//
// Single-threaded: one caller at a time. Nothing here waits; how long a read takes is the
// business of whoever reads (the shell's dump, the automation server).
#include "faults.h"
#include "profile.h"
#include "ui_node.h"

#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

inline constexpr const char* wechat_package = "com.tencent.mm";
inline constexpr const char* gallery_package = "com.android.gallery3d";
inline constexpr const char* documents_package = "com.android.documentsui";
inline constexpr const char* launcher_package = "com.android.launcher3";

struct PhoneOptions {
    int sdk = 23; // MuMu's Android 6.0.1 image; 28 and 32 are the newer images
    int width = 720;
    int height = 1280;
    double boot_seconds = 0; // from construction until the launcher shows
    double app_start_seconds = 2; // a cold start of WeChat (the gallery takes half)
    double moments_load_seconds = 3; // "正在加载..." after Moments opens
    bool sample_content = true; // the account's usual chats, contacts and album
    Profile profile = fast_profile();
};

struct SentItem {
    std::string chat;
    std::string kind; // "text", "picture" or "file"
    std::string value; // the text, the picture's name or the file's name
};

// A window of the window manager's list, back to front.
struct WindowInfo {
    std::string title; // "pkg/activity", or a system window's own title
    std::string package;
    bool focusable = true;
};

// The input field that has the focus.
struct FocusedField {
    Rect bounds;
    std::string text;
    int max_length = 0;
};

class Phone {
public:
    Phone(tolvane::Clock& clock, PhoneOptions options = {});
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    const PhoneOptions& options() const { return options_; }
    const Profile& profile() const { return options_.profile; }
    tolvane::Clock& clock() { return clock_; }

    // --- what a look finds ---
    // The front window as a read at this moment sees it: during a screen change's
    // animation the screen before it, or the new one half laid out.
    std::shared_ptr<const UiNode> look();
    std::string dump_xml() { return to_dump_xml(*look()); }
    // From this moment on nothing on the screen moves or changes by itself (animations,
    // flings, loading, an app starting), unless something new happens.
    tolvane::Clock::SteadyTime settles_at();
    std::string current_package();
    std::string current_activity(); // "pkg/class"
    // The windows on screen, back to front; the last one has the focus.
    std::vector<WindowInfo> windows();
    bool booted();

    // --- input ---
    void tap(int x, int y);
    void swipe(int x1, int y1, int x2, int y2, int duration_ms);
    void press_key(int keycode);
    // Commits text to the focused field (appends, as a keyboard does); false when none is
    // focused.
    bool type_text(const std::string& text);
    // Replaces the text of the input field at that point (accessibility set-text); false
    // when there is no editable field there.
    bool set_field_text(int x, int y, const std::string& text);
    bool clear_focused_field();
    // The focused field loses the focus, as when the input method is switched under it.
    void drop_focus();
    std::optional<FocusedField> focused_field();
    // Moves on whenever another field gets the focus (an input method starts anew).
    long focus_serial();

    // --- apps ---
    // Starts the app or brings it to the front; false when no such launchable app exists.
    bool start_app(const std::string& package);
    void force_stop(const std::string& package);
    bool has_launcher_activity(const std::string& package) const;
    bool running(const std::string& package);

    // --- the test's and the demo's side ---
    // Throws std::invalid_argument for a row that opens a list.
    // kind: text, or a message without text that the bubble shows as such (picture,
    // voice, sticker) or a file (text: its name).
    void add_message(const std::string& chat, const std::string& text, const std::string& kind = "text");
    // Pins the chat (created when new) on top of the list, or unpins it.
    void pin_chat(const std::string& chat, bool pinned);
    // A row that opens a list ("订阅号消息", "折叠的群聊"), created when new, with its
    // badge: `unread` entries (0: none), shown as a count or, with `dot`, as a red dot.
    // Throws std::invalid_argument for the name of a chat.
    void set_list_row(const std::string& name, int unread, bool dot);
    void add_friend_request(const std::string& name, const std::string& message);
    void add_post(const std::string& author, const std::string& text, bool liked);
    // A picture in the camera folder; without `scanned` it reaches the album only after
    // the gallery's refresh.
    void add_picture(const std::string& name, bool scanned = true);
    // A file as the operator's phone holds it: indexed by the media store at once, unless
    // `indexed` is false (copied over adb: indexed only by a scan, or on Android 10 and later
    // by the media store on its own a minute later).
    void put_file(const std::string& path, const std::string& bytes, bool indexed = true);
    // The media store's scan of one file (MEDIA_SCANNER_SCAN_FILE); false when there is none.
    bool scan_file(const std::string& path);
    // The files the media store has indexed now (what the picker and `content` see).
    std::vector<std::string> indexed_files() const;

    std::vector<SentItem> sent() const;
    std::vector<std::string> accepted_requests() const;
    std::vector<std::string> liked_posts() const; // "author: text" of posts liked here
    int gallery_refreshes() const;
    nlohmann::json report();
    nlohmann::json screen_json();

    // --- storage ---
    std::optional<std::string> read_file(const std::string& path) const;
    std::optional<std::int64_t> file_mtime(const std::string& path) const;
    bool remove_file(const std::string& path);
    std::vector<std::string> list_files(const std::string& dir) const;
    bool is_dir(const std::string& path) const;

    // --- switches ---
    Faults faults() const { return faults_; }
    template <typename Fn> auto with_faults(Fn fn)
    {
        struct Check {
            Phone& phone;
            const Faults before;
            ~Check()
            {
                if (!phone.faults_.same_screen(before))
                    phone.changed();
            }
        } check { *this, faults_ };
        return fn(faults_);
    }

    struct State;

private:
    // Something on the screen changed now (the next look waits for quiet from here).
    void changed();
    // Runs an input: if it changes which screen is in front, the change animates.
    template <typename Fn> auto input(Fn fn);
    std::shared_ptr<UiNode> build();

    tolvane::Clock& clock_;
    PhoneOptions options_;
    std::unique_ptr<State> state_;
    Faults faults_;
    // The look before the last change of screen, and when that change began.
    std::shared_ptr<const UiNode> before_;
    tolvane::Clock::SteadyTime changed_screen_at_ {};
    tolvane::Clock::SteadyTime last_change_ {};
};

} // namespace phonesim
