#include "phone.h"

#include "phone_state.h"
#include "screens.h"

#include <algorithm>
#include <array>
#include <set>
#include <type_traits>

namespace phonesim {

namespace {

double seconds_between(tolvane::Clock::SteadyTime from, tolvane::Clock::SteadyTime to)
{
    return std::chrono::duration<double>(to - from).count();
}

tolvane::Clock::SteadyTime plus(tolvane::Clock::SteadyTime t, double seconds)
{
    return t + std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(seconds));
}

// The deepest node under the point, later siblings first (they are drawn on top).
const UiNode* hit(const UiNode& n, int x, int y, std::vector<const UiNode*>& path)
{
    if (!n.bounds.contains(x, y))
        return nullptr;
    path.push_back(&n);
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (const UiNode* found = hit(*it, x, y, path))
            return found;
    return &n;
}

const UiNode* find_focused_field(const UiNode& n)
{
    if (n.focused && n.cls == "android.widget.EditText")
        return &n;
    for (const UiNode& c : n.children)
        if (const UiNode* f = find_focused_field(c))
            return f;
    return nullptr;
}

void hide_ids(UiNode& n, const std::set<std::string>& ids)
{
    if (!n.id.empty() && ids.count(n.id))
        n.id.clear();
    for (UiNode& c : n.children)
        hide_ids(c, ids);
}

void rename_ids(UiNode& n, const std::map<std::string, std::string>& ids)
{
    if (auto found = ids.find(n.id); found != ids.end())
        n.id = found->second;
    for (UiNode& c : n.children)
        rename_ids(c, ids);
}

// A window drawn before its lists have their rows.
void drop_list_rows(UiNode& n)
{
    if (n.scrollable) {
        n.children.clear();
        return;
    }
    for (UiNode& c : n.children)
        drop_list_rows(c);
}

void erase_last_utf8(std::string& s)
{
    if (s.empty())
        return;
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    s.erase(i);
}

struct SampleChat {
    const char* name;
    const char* text;
    const char* time;
    bool muted;
    bool group;
};

constexpr SampleChat sample_chats[] = {
    { "服务通知", "你的订单已发货", "星期一", false, false },
    { "陈静", "好的，明天见", "星期二", false, false },
    { "刘洋", "[图片]", "星期二", false, false },
    { "采购群", "周五前把报价发群里", "星期三", true, true },
    { "王芳", "收到，谢谢", "星期三", false, false },
    { "李娜", "地址发我一下", "星期四", false, false },
    { "订阅号消息", "本周行业简报", "昨天", false, false },
    { "张伟", "价格表我看过了", "昨天", false, false },
    { "微信团队", "欢迎你再次回到微信。", "昨天", false, false },
    { "文件传输助手", "[文件] 报价单.xlsx", "08:12", false, false },
};

} // namespace

Phone::Phone(tolvane::Clock& clock, PhoneOptions options)
    : clock_(clock)
    , options_(std::move(options))
    , state_(std::make_unique<State>())
{
    State& s = *state_;
    s.options = options_;
    s.clock = &clock_;
    s.faults = &faults_;
    s.boot_until = plus(clock_.steady_now(), options_.boot_seconds);
    Screen launcher;
    launcher.kind = ScreenKind::launcher;
    s.apps[launcher_package].stack.push_back(launcher);
    s.apps[launcher_package].running = true;
    if (!options_.sample_content)
        return;
    for (const SampleChat& sc : sample_chats) {
        Chat c;
        c.name = sc.name;
        c.muted = sc.muted;
        c.group = sc.group;
        c.order = s.next_order++;
        c.messages.push_back({ false, "text", sc.text, sc.time });
        s.chats.push_back(c);
    }
    s.files["/sdcard/Download/报价单.xlsx"] = { std::string(2048, 'x'), s.next_file_sequence++, 1767225600 };
    s.pictures.push_back({ "IMG_20260101_101500.jpg", true });
    s.files["/sdcard/DCIM/Camera/IMG_20260101_101500.jpg"]
        = { std::string(4096, 'j'), s.next_file_sequence++, 1767225600 };
}

Phone::~Phone() = default;

void Phone::changed()
{
    last_change_ = clock_.steady_now();
}

std::shared_ptr<UiNode> Phone::build()
{
    state_->catch_up();
    auto root = build_front_window(*state_);
    if (!faults_.hidden_ids.empty())
        hide_ids(*root, faults_.hidden_ids);
    if (!faults_.renamed_ids.empty())
        rename_ids(*root, faults_.renamed_ids);
    return root;
}

template <typename Fn> auto Phone::input(Fn fn)
{
    state_->catch_up();
    const double animation = profile().animation_seconds;
    const std::string key_before = state_->screen_key();
    std::shared_ptr<const UiNode> seen_before;
    if (animation > 0)
        seen_before = copy_for_reading(*look());
    struct After {
        Phone& phone;
        const std::string& key_before;
        std::shared_ptr<const UiNode>& seen_before;
        ~After()
        {
            phone.changed();
            if (seen_before && phone.state_->screen_key() != key_before) {
                phone.before_ = std::move(seen_before);
                phone.changed_screen_at_ = phone.clock_.steady_now();
            }
        }
    } after { *this, key_before, seen_before };
    return fn();
}

// ---------------------------------------------------------------------------------------
// Looks

std::shared_ptr<const UiNode> Phone::look()
{
    const double animation = profile().animation_seconds;
    if (before_) {
        const double since = seconds_between(changed_screen_at_, clock_.steady_now());
        if (since < animation / 2)
            return before_;
        if (since < animation) {
            auto half = build();
            drop_list_rows(*half);
            return half;
        }
        before_.reset();
    }
    return build();
}

std::string Phone::dump_xml()
{
    return to_dump_xml(*look());
}

std::string Phone::source_xml()
{
    return to_source_xml(*look(), options_.width, options_.height);
}

tolvane::Clock::SteadyTime Phone::settles_at()
{
    State& s = *state_;
    auto t = std::max(last_change_, s.boot_until);
    if (before_)
        t = std::max(t, plus(changed_screen_at_, profile().animation_seconds));
    if (auto it = s.apps.find(s.front); it != s.apps.end())
        t = std::max(t, it->second.ready_at);
    if (const Screen* sc = s.front_screen()) {
        t = std::max(t, sc->scroll.settles_at());
        t = std::max(t, sc->loading_until);
        if (sc->search_pending)
            t = std::max(t, sc->search_at);
    }
    return t;
}

std::string Phone::current_package()
{
    State& s = *state_;
    if (s.booting())
        return {};
    if (faults_.popup == "anr" && s.front == wechat_package)
        return "android";
    return s.front;
}

std::string Phone::current_activity()
{
    State& s = *state_;
    if (s.booting())
        return {};
    const Screen* sc = s.front_screen();
    if (s.front == launcher_package)
        return "com.android.launcher3/com.android.launcher3.Launcher";
    if (s.front == gallery_package)
        return "com.android.gallery3d/com.android.gallery3d.app.GalleryActivity";
    if (s.front == documents_package)
        return "com.android.documentsui/com.android.documentsui.picker.PickActivity";
    if (!sc || s.starting())
        return "com.tencent.mm/com.tencent.mm.ui.LauncherUI";
    switch (sc->kind) {
    case ScreenKind::chat:
    case ScreenKind::confirm_file:
        return "com.tencent.mm/com.tencent.mm.ui.chatting.ChattingUI";
    case ScreenKind::album:
        return "com.tencent.mm/com.tencent.mm.plugin.gallery.ui.AlbumPreviewUI";
    case ScreenKind::file_source:
    case ScreenKind::phone_files:
        return "com.tencent.mm/com.tencent.mm.pluginsdk.ui.tools.FileSelectorUI";
    case ScreenKind::new_friends:
        return "com.tencent.mm/com.tencent.mm.plugin.subapp.ui.friend.FMessageConversationUI";
    case ScreenKind::verify_friend:
        return "com.tencent.mm/com.tencent.mm.plugin.profile.ui.SayHiWithSnsPermissionUI";
    case ScreenKind::contact:
        return "com.tencent.mm/com.tencent.mm.plugin.profile.ui.ContactInfoUI";
    case ScreenKind::moments:
        return "com.tencent.mm/com.tencent.mm.plugin.sns.ui.SnsTimeLineUI";
    default:
        return "com.tencent.mm/com.tencent.mm.ui.LauncherUI";
    }
}

std::vector<WindowInfo> Phone::windows()
{
    State& s = *state_;
    if (s.booting())
        return {};
    const std::string activity = current_activity();
    std::vector<WindowInfo> out;
    if (s.starting()) {
        // The starting window takes no focus: nothing has it until the app draws.
        out.push_back({ "Starting " + s.front, s.front, false });
        return out;
    }
    out.push_back({ activity, s.front, true });
    const Screen* sc = s.front_screen();
    // A dialog's window is titled after its activity; a pop-up menu's is not.
    if (s.front == wechat_package && (faults_.popup == "update" || (sc && sc->kind == ScreenKind::confirm_file)))
        out.push_back({ activity, s.front, true });
    if (s.front == gallery_package && sc && sc->menu)
        out.push_back({ "PopupWindow:5e1d0c3", s.front, true });
    if (s.front == wechat_package && faults_.popup == "anr")
        out.push_back({ "Application Not Responding: com.tencent.mm", "android", true });
    return out;
}

bool Phone::booted()
{
    return !state_->booting();
}

// ---------------------------------------------------------------------------------------
// Input

void Phone::tap(int x, int y)
{
    input([&] {
        State& s = *state_;
        if (s.booting())
            return;
        auto root = build();
        if (!root->bounds.contains(x, y)) {
            if (root->outside)
                root->outside();
            return; // outside a dialog: nothing happens
        }
        // A finger on a list that still moves stops it; that touch is no tap on a row.
        Screen* sc = s.front_screen();
        const auto area = sc ? s.list_area(*sc) : std::nullopt;
        if (area && root->bounds == Rect { 0, 0, options_.width, options_.height } && area->contains(x, y)
            && sc->scroll.moving(s.now())) {
            sc->scroll.stop(s.now(), s.list_max(*sc));
            return;
        }
        std::vector<const UiNode*> path;
        hit(*root, x, y, path);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if ((*it)->action) {
                if ((*it)->enabled)
                    (*it)->action();
                return;
            }
            if ((*it)->clickable)
                return; // a control without a modelled effect takes the tap
        }
    });
}

void Phone::swipe(int x1, int y1, int x2, int y2, int duration_ms)
{
    // A short press that does not move is a tap as far as these screens care.
    if (std::abs(x2 - x1) < 10 && std::abs(y2 - y1) < 10 && duration_ms < 500) {
        tap(x1, y1);
        return;
    }
    input([&] { state_->swipe(x1, y1, x2, y2, duration_ms / 1000.0, profile().fling); });
}

void Phone::press_key(int keycode)
{
    input([&] {
        State& s = *state_;
        switch (keycode) {
        case 3: // HOME
            s.go_home();
            break;
        case 4: // BACK
            s.back();
            break;
        case 66: // ENTER
            s.key_enter();
            break;
        case 67: // DEL
            if (std::string* field = s.focused_text()) {
                erase_last_utf8(*field);
                if (s.front == documents_package)
                    s.query_typed(*s.front_screen());
            }
            break;
        default:
            break; // APP_SWITCH and the rest: screens not modelled
        }
    });
}

bool Phone::type_text(const std::string& text)
{
    return input([&] {
        State& s = *state_;
        std::string* field = s.focused_text();
        if (!field)
            return false;
        *field += text;
        if (s.front == documents_package)
            s.query_typed(*s.front_screen());
        return true;
    });
}

bool Phone::clear_focused_field()
{
    return input([&] {
        State& s = *state_;
        std::string* field = s.focused_text();
        if (!field)
            return false;
        field->clear();
        if (s.front == documents_package)
            s.query_typed(*s.front_screen());
        return true;
    });
}

bool Phone::set_field_text(int x, int y, const std::string& text)
{
    return input([&] {
        State& s = *state_;
        auto root = build();
        std::vector<const UiNode*> path;
        const UiNode* n = hit(*root, x, y, path);
        if (!n || n->cls != "android.widget.EditText")
            return false;
        Screen* sc = s.front_screen();
        if (sc->kind == ScreenKind::chat) {
            s.chats[static_cast<std::size_t>(sc->chat)].draft = text;
        } else if (sc->kind == ScreenKind::picker && sc->searching) {
            sc->query = text;
            s.query_typed(*sc);
        }
        // Other fields (a remark) take the text and the model forgets it.
        return true;
    });
}

std::optional<FocusedField> Phone::focused_field()
{
    if (!state_->focused_text())
        return std::nullopt;
    auto root = build();
    const UiNode* n = find_focused_field(*root);
    if (!n)
        return std::nullopt;
    return FocusedField { n->bounds, *state_->focused_text(), n->max_length };
}

long Phone::focus_serial()
{
    return state_->focus_serial;
}

bool Phone::start_app(const std::string& package)
{
    return input([&] { return !state_->booting() && state_->start(package); });
}

bool Phone::has_launcher_activity(const std::string& package) const
{
    return package == wechat_package || package == gallery_package || package == launcher_package;
}

void Phone::force_stop(const std::string& package)
{
    input([&] { state_->stop(package); });
}

bool Phone::running(const std::string& package)
{
    auto it = state_->apps.find(package);
    return it != state_->apps.end() && it->second.running;
}

// ---------------------------------------------------------------------------------------
// The test's side

void Phone::add_message(const std::string& chat, const std::string& text)
{
    changed();
    state_->add_contact_message(state_->chat_index(chat, true), text);
}

void Phone::add_friend_request(const std::string& name, const std::string& message)
{
    changed();
    // Newest requests come first, as the app lists them.
    state_->requests.insert(state_->requests.begin(), FriendRequest { name, message, false, false });
}

void Phone::add_post(const std::string& author, const std::string& text, bool liked)
{
    changed();
    // Posts are listed newest first; a test adds them oldest first.
    state_->posts.insert(state_->posts.begin(), Post { author, text, state_->clock_label(), liked, false });
}

void Phone::add_picture(const std::string& name, bool scanned)
{
    changed();
    state_->pictures.push_back({ name, scanned });
    state_->files["/sdcard/DCIM/Camera/" + name]
        = { std::string(1024, 'j'), state_->next_file_sequence++, state_->wall_seconds() };
}

void Phone::put_file(const std::string& path, const std::string& bytes)
{
    changed();
    state_->files[path] = { bytes, state_->next_file_sequence++, state_->wall_seconds() };
}

std::optional<std::string> Phone::read_file(const std::string& path) const
{
    auto it = state_->files.find(path);
    if (it == state_->files.end())
        return std::nullopt;
    return it->second.bytes;
}

std::optional<std::int64_t> Phone::file_mtime(const std::string& path) const
{
    auto it = state_->files.find(path);
    if (it == state_->files.end())
        return std::nullopt;
    return it->second.mtime;
}

bool Phone::remove_file(const std::string& path)
{
    changed();
    return state_->files.erase(path) > 0;
}

std::vector<std::string> Phone::list_files(const std::string& dir) const
{
    std::string prefix = dir;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> out;
    for (const auto& [path, file] : state_->files)
        if (path.rfind(prefix, 0) == 0)
            out.push_back(path);
    return out;
}

bool Phone::is_dir(const std::string& path) const
{
    static const char* fixed[] = { "/", "/sdcard", "/data", "/data/local", "/data/local/tmp", "/system", "/dev",
        "/storage", "/storage/emulated/0", "/sdcard/Download", "/sdcard/DCIM" };
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    for (const char* f : fixed)
        if (p == f)
            return true;
    const std::string prefix = p + "/";
    for (const auto& [file_path, file] : state_->files)
        if (file_path.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::vector<SentItem> Phone::sent() const
{
    return state_->sent;
}

std::vector<std::string> Phone::accepted_requests() const
{
    std::vector<std::string> out;
    for (const FriendRequest& r : state_->requests)
        if (r.accepted_here)
            out.push_back(r.name);
    return out;
}

std::vector<std::string> Phone::liked_posts() const
{
    std::vector<std::string> out;
    for (const Post& p : state_->posts)
        if (p.liked_here)
            out.push_back(p.author + ": " + p.text);
    return out;
}

int Phone::gallery_refreshes() const
{
    return state_->gallery_refreshes;
}

nlohmann::json Phone::screen_json()
{
    State& s = *state_;
    s.catch_up();
    nlohmann::json j { { "package", current_package() }, { "activity", current_activity() } };
    const Screen* sc = s.front_screen();
    if (s.booting())
        j["screen"] = "boot";
    else if (sc)
        j["screen"] = screen_name(sc->kind);
    if (sc && sc->kind == ScreenKind::wechat_home)
        j["tab"] = std::array<const char*, 4> { "微信", "通讯录", "发现", "我" }[static_cast<std::size_t>(sc->tab)];
    if (sc && sc->chat >= 0)
        j["chat"] = s.chats[static_cast<std::size_t>(sc->chat)].name;
    if (sc && s.list_area(*sc))
        j["scroll"] = s.scroll_of(*sc);
    if (!faults_.popup.empty())
        j["popup"] = faults_.popup;
    return j;
}

nlohmann::json Phone::report()
{
    nlohmann::json sent_json = nlohmann::json::array();
    for (const SentItem& item : sent())
        sent_json.push_back({ { "chat", item.chat }, { "kind", item.kind }, { "value", item.value } });
    nlohmann::json unread = nlohmann::json::object();
    for (const Chat& c : state_->chats)
        if (c.unread > 0)
            unread[c.name] = c.unread;
    int pending = 0;
    for (const FriendRequest& r : state_->requests)
        pending += r.accepted ? 0 : 1;
    int unliked = 0;
    for (const Post& p : state_->posts)
        unliked += p.liked ? 0 : 1;
    nlohmann::json j;
    j["sent"] = sent_json;
    j["accepted"] = accepted_requests();
    j["liked"] = liked_posts();
    j["gallery_refreshes"] = gallery_refreshes();
    j["unread"] = unread;
    j["pending_requests"] = pending;
    j["unliked_posts"] = unliked;
    j["screen"] = screen_json();
    return j;
}

} // namespace phonesim
