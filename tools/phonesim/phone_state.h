#pragma once
// The inner state of the simulated phone: the apps with their screen stacks, WeChat's
// chats, requests and posts, the storage. Private to the phone's sources; the screens
// (screens.h) turn it into windows.
#include "phone.h"
#include "scrolling.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

struct ScreenType; // screens.h: what each kind of screen is and does
struct PopupType;

// One screen of an app's stack, with what its kind keeps.
struct Screen {
    const ScreenType* type = nullptr;
    int tab = 0; // home: 0 chats, 1 contacts, 2 discover, 3 me
    int chat = -1; // chat and its sub-screens: index into chats
    Scroll scroll; // the screen's list (home: the chat list)
    bool panel = false; // chat: the more-functions panel is open
    int page = 0; // chat panel page
    bool focused = false; // the screen's input field has the focus
    // The document picker's search: the field's text, the query whose results show, and
    // (from Android 9) when a typed query starts its search.
    bool searching = false;
    std::string query;
    std::string searched;
    bool search_pending = false;
    tolvane::Clock::SteadyTime search_at {};
    std::vector<int> selected; // album: picture indexes in the order picked
    int request = -1; // verify_friend, contact: the request
    int menu_post = -1; // moments: the post whose menu is open
    std::string file; // confirm_file: the picked file's name
    tolvane::Clock::SteadyTime loading_until {};
    tolvane::Clock::SteadyTime chats_tab_tapped {}; // home: the last tap on the chats tab
};

struct ChatMessage {
    bool mine = false;
    std::string kind; // text, picture, file; from the other side also voice, sticker
    std::string value;
    std::string time;
};

struct Chat {
    std::string name;
    std::vector<ChatMessage> messages;
    int unread = 0;
    long order = 0;
    bool muted = false;
    bool group = false;
    std::string draft;
    // Kept on top of the list whatever its age (置顶), newest pinned first.
    bool pinned = false;
    // A row that opens a list, not a chat ("订阅号消息", "折叠的群聊", "服务通知"): no
    // messages of its own, its badge a count or (`dot`) a red dot without one.
    bool opens_list = false;
    bool dot = false;
    int opened = 0; // how often its row was tapped
};

struct FriendRequest {
    std::string name;
    std::string message;
    bool accepted = false;
    bool accepted_here = false;
};

struct Post {
    std::string author;
    std::string text;
    std::string time;
    bool liked = false;
    bool liked_here = false;
};

struct Picture {
    std::string name;
    bool scanned = true;
};

struct StoredFile {
    std::string bytes;
    long sequence = 0; // order of writing: the picker lists the newest first
    std::int64_t mtime = 0;
    // When the media store indexed it (what the document picker lists); nothing before a
    // scan. A file put by the test side is indexed at once, one pushed over adb is not.
    std::optional<tolvane::Clock::SteadyTime> indexed_at;
};

struct AppState {
    // A deque: a screen stays where it is while others are pushed above it.
    std::deque<Screen> stack;
    bool running = false;
    tolvane::Clock::SteadyTime ready_at {};
};

struct Phone::State {
    PhoneOptions options;
    tolvane::Clock* clock = nullptr;
    Faults* faults = nullptr;
    tolvane::Clock::SteadyTime boot_until {};
    std::map<std::string, AppState> apps;
    std::string front = launcher_package;
    std::vector<Chat> chats;
    std::vector<FriendRequest> requests;
    std::vector<Post> posts;
    std::vector<Picture> pictures;
    std::map<std::string, StoredFile> files;
    std::vector<SentItem> sent;
    int gallery_refreshes = 0;
    long next_order = 1;
    long next_file_sequence = 1;
    int picker_chat = -1;
    long focus_serial = 0;

    tolvane::Clock::SteadyTime now() const { return clock->steady_now(); }
    tolvane::Clock::SteadyTime after(double seconds) const { return now() + tolvane::Clock::from_seconds(seconds); }
    std::int64_t wall_seconds() const;
    std::string clock_label() const;
    bool booting() const { return now() < boot_until; }

    AppState& app(const std::string& package) { return apps[package]; }
    Screen* top(const std::string& package);
    Screen* front_screen() { return top(front); }
    // Whether the front app still shows its start (splash) screen.
    bool starting() const;
    // The pop-up in front of WeChat (a fault switch), or null.
    const PopupType* popup() const;
    void push(const std::string& package, const ScreenType& type, Screen screen = {});
    void pop(const std::string& package);
    bool start(const std::string& package);
    void stop(const std::string& package);
    void go_home() { front = launcher_package; }
    // Names what is in front, down to open menus and dialogs: a change of it animates.
    std::string screen_key();
    // Time-driven changes that are due (a search that starts after typing).
    void catch_up();

    int chat_index(const std::string& name, bool create);
    // The badge of a row that opens a list (created when new): a count, or with `dot` a
    // red dot; a badge moves the row up as a new entry in its list does.
    void set_list_badge(const std::string& name, int unread, bool dot);
    std::vector<int> chats_in_order() const;
    std::vector<const Picture*> album() const;
    // The files below /sdcard the picker lists for that query, newest first.
    std::vector<std::pair<std::string, const StoredFile*>> picker_files(const std::string& query) const;
    void send(int chat, const std::string& kind, const std::string& value);
    void add_contact_message(int chat, const std::string& kind, const std::string& value);
    // The input field of the front screen loses the focus (the input method was switched).
    void drop_focus();
    bool is_open(const ScreenType& type) { return front_screen() && front_screen()->type == &type; }

    // The field of the front screen that takes typed text, or null.
    std::string* focused_text();
    // Changes that field's text (the picker's query with it); false when no field has the focus.
    bool edit_focused(const std::function<void(std::string&)>& edit);
    // Typing changed the picker's query: the search starts when the Android version says.
    void query_typed(Screen& picker);
    void submit_search(Screen& picker);

    // The scrolling list of a screen: where it is on screen and how far it scrolls.
    std::optional<Rect> list_area(const Screen& sc) const;
    int list_max(const Screen& sc) const;
    int scroll_of(const Screen& sc) const { return sc.scroll.at(now(), list_max(sc)); }
    // Adds the screen's list at its area to `parent`, clipped to it and scrollable as
    // Android reports a list: only while it can move. `top` is where its content starts now.
    UiNode& add_list(const Screen& sc, UiNode& parent, std::string cls, std::string id, int& top) const;

    void back();
    void swipe(int x1, int y1, int x2, int y2, double seconds, bool fling);
};

} // namespace phonesim
