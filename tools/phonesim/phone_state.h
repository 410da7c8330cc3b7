#pragma once
// The inner state of the simulated phone and the screen builders that turn it into
// element trees. Private to the phone's sources.
#include "phone.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace phonesim {

enum class ScreenKind {
    launcher,
    gallery,
    picker,
    wechat_home,
    chat,
    album,
    file_source,
    phone_files,
    confirm_file,
    new_friends,
    verify_friend,
    moments,
};

struct Screen {
    ScreenKind kind = ScreenKind::launcher;
    int tab = 0; // home: 0 chats, 1 contacts, 2 discover, 3 me
    int chat = -1; // chat and its sub-screens: index into chats
    int scroll = 0; // lists: pixels (or rows for the chat list) scrolled
    bool panel = false; // chat: the more-functions panel is open
    int page = 0; // chat panel page
    bool menu = false; // gallery: overflow menu open
    bool focused = false; // the screen's input field has the focus
    bool searching = false;
    std::string query; // picker search
    std::vector<int> selected; // album: picture indexes in the order picked
    int request = -1; // verify_friend: the request
    int menu_post = -1; // moments: the post whose menu is open
    std::string file; // confirm_file: the picked file's name
    tolvane::Clock::SteadyTime loading_until {};
};

struct ChatMessage {
    bool mine = false;
    std::string kind; // text, picture, file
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
    long sequence = 0;
    std::int64_t mtime = 0;
};

struct AppState {
    std::vector<Screen> stack;
    bool running = false;
    tolvane::Clock::SteadyTime ready_at {};
};

struct Phone::State {
    PhoneOptions options;
    tolvane::Clock* clock = nullptr;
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
    Faults* faults = nullptr;
    int picker_chat = -1;
    // The earliest moment at which the last built tree would look different by time alone
    // (an app finishing its start, the feed finishing loading, the end of booting).
    tolvane::Clock::SteadyTime next_change = tolvane::Clock::SteadyTime::max();
    void changes_at(tolvane::Clock::SteadyTime t)
    {
        if (t > now() && t < next_change)
            next_change = t;
    }

    tolvane::Clock::SteadyTime now() const { return clock->steady_now(); }
    std::string clock_label() const;
    AppState& app(const std::string& package) { return apps[package]; }
    Screen* top(const std::string& package);
    Screen* front_screen() { return top(front); }

    void push(const std::string& package, Screen screen);
    void pop(const std::string& package);
    bool start(const std::string& package);
    void go_home() { front = launcher_package; }

    int chat_index(const std::string& name, bool create);
    std::vector<int> chats_in_order() const;
    std::vector<const Picture*> album() const;
    std::vector<std::pair<std::string, const StoredFile*>> picker_files(const std::string& query) const;
    void send(int chat, const std::string& kind, const std::string& value);
    void add_contact_message(int chat, const std::string& text);

    std::shared_ptr<UiNode> build();
    void back();
    void swipe(int x1, int y1, int x2, int y2);
};

} // namespace phonesim
