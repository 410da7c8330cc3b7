#pragma once
// The simulated phone: MuMu's Android with a launcher, the gallery, WeChat and Android's
// document picker. It keeps the apps' state, builds the element tree of the window in
// front for every look, and changes state on taps, swipes, keys and typed text as the
// apps would. Time (app start, feed loading, booting) runs on the Clock it is given, so
// in-process tests drive it with the test clock.
//
// Thread-safe: every public member takes the phone's lock. The ADB transport, the
// automation server and the control channel call it from their own threads.
#include "faults.h"
#include "look.h"
#include "ui_node.h"

#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
};

struct SentItem {
    std::string chat;
    std::string kind; // "text", "picture" or "file"
    std::string value; // the text, the picture's name or the file's name
};

class Phone {
public:
    Phone(tolvane::Clock& clock, PhoneOptions options = {});
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    const PhoneOptions& options() const { return options_; }
    tolvane::Clock& clock() { return clock_; }

    // --- what the screen shows ---
    // The element tree of the window in front, as a look at this moment finds it. Looks
    // share one tree while the screen stays the same: polling an unchanged screen costs no
    // new tree, and the same pointer tells a caller that what it made of it still holds.
    std::shared_ptr<const UiNode> window();
    std::string dump_xml();
    // The uiautomator dump, shared while the screen stays the same.
    std::shared_ptr<const std::string> dump_xml_shared();
    std::string source_xml();
    // The automation server's page source as the characters of a JSON string, shared while
    // the screen stays the same.
    std::shared_ptr<const std::string> source_json_shared();
    // Drawing ahead: after each change of the screen, a thread of the phone's makes the new
    // look, and the text of it that was read last, at once, as a phone draws a changed
    // screen when it changes rather than when someone looks. A look that comes while that
    // is under way waits for it. Screens that change by time alone are still made on the
    // first look. Off by default (in-process tests look at the screen on their own thread).
    void draw_ahead(bool on);
    std::string current_package();
    std::string current_activity(); // "pkg/class"
    bool booted();

    // --- input ---
    void tap(int x, int y);
    void swipe(int x1, int y1, int x2, int y2, int duration_ms);
    void press_key(int keycode);
    // Types into the focused field (appends, as a keyboard does); false when none is focused.
    bool type_text(const std::string& text);
    // Replaces the text of the input field at that point (accessibility set-text); false
    // when there is no editable field there.
    bool set_field_text(int x, int y, const std::string& text);
    bool clear_focused_field();

    // --- apps ---
    // Starts the app or brings it to the front; false when no such launchable app exists.
    bool start_app(const std::string& package);
    void force_stop(const std::string& package);
    bool has_launcher_activity(const std::string& package) const;

    // --- the test's and the demo's side ---
    void add_message(const std::string& chat, const std::string& text);
    void add_friend_request(const std::string& name, const std::string& message);
    void add_post(const std::string& author, const std::string& text, bool liked);
    // A picture in the camera folder; without `scanned` it reaches the album only after
    // the gallery's refresh.
    void add_picture(const std::string& name, bool scanned = true);
    void put_file(const std::string& path, const std::string& bytes);

    std::vector<SentItem> sent() const;
    std::vector<std::string> accepted_requests() const;
    std::vector<std::string> liked_posts() const; // "author: text" of posts liked here
    int gallery_refreshes() const;
    nlohmann::json report();
    nlohmann::json screen_json();

    // --- storage ---
    std::optional<std::string> read_file(const std::string& path) const;
    bool remove_file(const std::string& path);
    std::vector<std::string> list_files(const std::string& dir) const;
    bool is_dir(const std::string& path) const;

    // --- faults ---
    Faults faults() const;
    void set_faults(const Faults& faults);
    template <typename Fn> auto with_faults(Fn fn)
    {
        std::lock_guard lock(mutex_);
        // A switch that changes what the screen shows (a hidden id, a pop-up) makes cached
        // looks stale; counting down a one-shot fault does not.
        struct Bump {
            Phone& phone;
            const Faults before;
            ~Bump()
            {
                if (!(phone.faults_ == before))
                    phone.changed();
            }
        } bump { *this, faults_ };
        return fn(faults_);
    }

    struct State;

private:
    // The texts a client reads of a look.
    enum class Text { none, dump, source };

    std::shared_ptr<const Look> look_locked();
    // Every change of state moves the version on; a look is kept for one version only, and
    // only until the moment it would change by time alone.
    void changed()
    {
        ++version_;
        if (ahead_.joinable())
            ahead_wake_.notify_one();
    }
    void draw_ahead_loop();
    std::shared_ptr<const Look> look_read_as(Text text);

    long version_ = 0;
    std::shared_ptr<const Look> cached_look_;
    long cached_look_version_ = -1;
    tolvane::Clock::SteadyTime cached_look_until_ {};
    // Which text of a look was read last: the one drawing ahead makes.
    Text last_read_ = Text::none;
    std::thread ahead_;
    bool ahead_stop_ = false;
    std::condition_variable ahead_wake_;

    tolvane::Clock& clock_;
    PhoneOptions options_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
    Faults faults_;
};

} // namespace phonesim
