#include "phone.h"

#include "screens.h"

#include <algorithm>
#include <array>
#include <set>

namespace phonesim {

namespace {

double seconds_between(tolvane::Clock::SteadyTime from, tolvane::Clock::SteadyTime to)
{
    return std::chrono::duration<double>(to - from).count();
}

tolvane::Clock::Duration seconds(double s)
{
    return std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(s));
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

// As after an app update: ids that no longer show, ids and texts that show under another name.
void rewrite_ids(UiNode& n, const Faults& f)
{
    if (f.hidden_ids.count(n.id))
        n.id.clear();
    if (auto renamed = f.renamed_ids.find(n.id); renamed != f.renamed_ids.end())
        n.id = renamed->second;
    if (auto renamed = f.renamed_texts.find(n.text); !n.text.empty() && renamed != f.renamed_texts.end())
        n.text = renamed->second;
    if (auto renamed = f.renamed_texts.find(n.desc); !n.desc.empty() && renamed != f.renamed_texts.end())
        n.desc = renamed->second;
    for (UiNode& c : n.children)
        rewrite_ids(c, f);
}

// A window drawn before its lists have their rows.
void drop_list_rows(UiNode& n)
{
    if (n.scrollable || n.clips)
        n.children.clear();
    for (UiNode& c : n.children)
        drop_list_rows(c);
}

void erase_last_utf8(std::string& s)
{
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[--i]) & 0xC0) == 0x80) { }
    s.erase(i);
}

struct SampleChat {
    const char* name;
    const char* text;
    const char* time;
    bool muted;
    bool group;
    bool opens_list = false;
};

constexpr SampleChat sample_chats[] = {
    { "服务通知", "你的订单已发货", "星期一", false, false, true },
    { "陈静", "好的，明天见", "星期二", false, false },
    { "刘洋", "[图片]", "星期二", false, false },
    { "采购群", "周五前把报价发群里", "星期三", true, true },
    { "王芳", "收到，谢谢", "星期三", false, false },
    { "李娜", "地址发我一下", "星期四", false, false },
    { "订阅号消息", "本周行业简报", "昨天", false, false, true },
    { "张伟", "价格表我看过了", "昨天", false, false },
    { "微信团队", "欢迎你再次回到微信。", "昨天", false, false },
    { "文件传输助手", "[文件] 报价单.xlsx", "08:12", false, false },
};

// What a real account's chat list holds besides its customers: three pinned chats, read
// long ago, and the rows that open lists with their badges, 订阅号消息 with a red dot and
// 折叠的群聊 with a count (which the chats tab's total includes).
void real_account(Phone::State& s)
{
    for (const char* name : { "王总", "李经理", "门店群" }) {
        Chat& c = s.chats[static_cast<std::size_t>(s.chat_index(name, true))];
        c.messages.push_back({ false, "text", "好的", "星期一" });
        c.pinned = true;
        c.group = std::string(name).ends_with("群");
    }
    const std::pair<const char*, const char*> rows[]
        = { { "订阅号消息", "本周行业简报" }, { "折叠的群聊", "团购群: 今晚八点开团" } };
    for (const auto& [name, preview] : rows) {
        Chat& c = s.chats[static_cast<std::size_t>(s.chat_index(name, true))];
        c.opens_list = true;
        if (c.messages.empty())
            c.messages.push_back({ false, "text", preview, "昨天" });
    }
    s.set_list_badge("订阅号消息", 1, true);
    s.set_list_badge("折叠的群聊", 2, false);
}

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
    s.boot_until = s.after(options_.boot_seconds);
    s.push(launcher_package, launcher_screen);
    s.app(launcher_package).running = true;
    if (options_.sample_content) {
        for (const SampleChat& sc : sample_chats)
            s.chats.push_back({ sc.name, { { false, "text", sc.text, sc.time } }, 0, s.next_order++, sc.muted, sc.group,
                {}, false, sc.opens_list, false, 0 });
    }
    if (options_.profile.real_account)
        real_account(s);
    if (!options_.sample_content)
        return;
    s.files["/sdcard/Download/报价单.xlsx"] = { std::string(2048, 'x'), s.next_file_sequence++, 1767225600, s.now() };
    s.pictures.push_back({ "IMG_20260101_101500.jpg", true });
    s.files["/sdcard/DCIM/Camera/IMG_20260101_101500.jpg"]
        = { std::string(4096, 'j'), s.next_file_sequence++, 1767225600, s.now() };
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
    cut_to_lists(*root);
    if (!faults_.hidden_ids.empty() || !faults_.renamed_ids.empty() || !faults_.renamed_texts.empty())
        rewrite_ids(*root, faults_);
    return root;
}

template <typename Fn> auto Phone::input(Fn fn)
{
    state_->catch_up();
    const std::string key_before = state_->screen_key();
    std::shared_ptr<const UiNode> seen_before;
    if (profile().animation_seconds > 0)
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

tolvane::Clock::SteadyTime Phone::settles_at()
{
    State& s = *state_;
    auto t = std::max(last_change_, s.boot_until);
    if (before_)
        t = std::max(t, changed_screen_at_ + seconds(profile().animation_seconds));
    if (auto it = s.apps.find(s.front); it != s.apps.end())
        t = std::max(t, it->second.ready_at);
    if (const Screen* sc = s.front_screen()) {
        t = std::max({ t, sc->scroll.settles_at(), sc->loading_until });
        if (sc->search_pending)
            t = std::max(t, sc->search_at);
    }
    return t;
}

std::string Phone::current_package()
{
    const State& s = *state_;
    if (s.booting())
        return {};
    return s.popup() ? s.popup()->package : s.front;
}

std::string Phone::current_activity()
{
    State& s = *state_;
    if (s.booting())
        return {};
    const Screen* sc = s.front_screen();
    if (s.front == wechat_package && (!sc || s.starting()))
        return home_screen.activity;
    return sc ? sc->type->activity : launcher_screen.activity;
}

std::vector<WindowInfo> Phone::windows()
{
    State& s = *state_;
    if (s.booting())
        return {};
    if (s.starting()) // the starting window takes no focus: nothing has it until the app draws
        return { { "Starting " + s.front, s.front, false } };
    const std::string activity = current_activity();
    std::vector<WindowInfo> out { { activity, s.front, true } };
    // A dialog's window is titled after its activity; a pop-up menu's is not.
    if (const Screen* sc = s.front_screen(); sc && sc->type->own_window)
        out.push_back({ sc->type->window_title ? sc->type->window_title : activity, s.front, true });
    if (const PopupType* p = s.popup())
        out.push_back({ p->title ? p->title : activity, p->package, true });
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
        if (area && root->bounds == screen::full && area->contains(x, y) && sc->scroll.moving(s.now())) {
            sc->scroll.stop(s.now(), s.list_max(*sc));
            return;
        }
        std::vector<const UiNode*> path;
        hit(*root, x, y, path);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if ((*it)->action && (*it)->enabled)
                (*it)->action();
            if ((*it)->action || (*it)->clickable)
                return; // a control without a modelled effect takes the tap too
        }
    });
}

void Phone::swipe(int x1, int y1, int x2, int y2, int duration_ms)
{
    // A short press that does not move is a tap as far as these screens care.
    if (std::abs(x2 - x1) < 10 && std::abs(y2 - y1) < 10 && duration_ms < 500)
        return tap(x1, y1);
    input([&] { state_->swipe(x1, y1, x2, y2, duration_ms / 1000.0, profile().fling); });
}

void Phone::press_key(int keycode)
{
    input([&] {
        State& s = *state_;
        Screen* sc = s.front_screen();
        if (keycode == 3) // HOME
            s.go_home();
        else if (keycode == 4) // BACK
            s.back();
        else if (keycode == 66 && s.is_open(picker_screen) && sc->searching && sc->focused) // ENTER
            s.submit_search(*sc);
        else if (keycode == 67) // DEL
            s.edit_focused(erase_last_utf8);
        // APP_SWITCH and the rest: screens not modelled
    });
}

bool Phone::type_text(const std::string& text)
{
    return input([&] { return state_->edit_focused([&](std::string& field) { field += text; }); });
}

bool Phone::clear_focused_field()
{
    return input([&] { return state_->edit_focused([](std::string& field) { field.clear(); }); });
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
        if (sc->type == &chat_screen) {
            s.chats[static_cast<std::size_t>(sc->chat)].draft = text;
        } else if (sc->type == &picker_screen && sc->searching) {
            sc->query = text;
            s.query_typed(*sc);
        } else if (sc->type == &search_screen) {
            sc->query = text;
            search_typed(s, *sc);
        }
        // Other fields (a remark) take the text and the model forgets it.
        return true;
    });
}

std::optional<FocusedField> Phone::focused_field()
{
    const std::string* text = state_->focused_text();
    const auto root = text ? build() : nullptr;
    const UiNode* n = root ? find_focused_field(*root) : nullptr;
    if (!n)
        return std::nullopt;
    return FocusedField { n->bounds, *text, n->max_length };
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

void Phone::add_message(const std::string& chat, const std::string& text, const std::string& kind)
{
    if (kind != "text" && kind != "picture" && kind != "voice" && kind != "sticker" && kind != "file")
        throw std::invalid_argument("a message is text, picture, voice, sticker or file, not " + kind);
    const int index = state_->chat_index(chat, true);
    if (state_->chats[static_cast<std::size_t>(index)].opens_list)
        throw std::invalid_argument(chat + " opens a list, not a chat: use list_row");
    changed();
    state_->add_contact_message(index, kind, text);
}

void Phone::drop_focus()
{
    input([&] { state_->drop_focus(); });
}

void Phone::pin_chat(const std::string& chat, bool pinned)
{
    changed();
    state_->chats[static_cast<std::size_t>(state_->chat_index(chat, true))].pinned = pinned;
}

void Phone::set_list_row(const std::string& name, int unread, bool dot)
{
    const int index = state_->chat_index(name, false);
    if (index >= 0 && !state_->chats[static_cast<std::size_t>(index)].opens_list)
        throw std::invalid_argument(name + " is a chat, not a row that opens a list");
    changed();
    state_->set_list_badge(name, unread, dot);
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
    state_->pictures.push_back({ name, scanned });
    put_file("/sdcard/DCIM/Camera/" + name, std::string(1024, 'j'));
}

void Phone::put_file(const std::string& path, const std::string& bytes, bool indexed)
{
    changed();
    State& s = *state_;
    std::optional<tolvane::Clock::SteadyTime> indexed_at;
    if (indexed)
        indexed_at = s.now();
    else if (s.options.sdk >= 29)
        indexed_at = s.after(60);
    s.files[path] = { bytes, s.next_file_sequence++, s.wall_seconds(), indexed_at };
}

bool Phone::scan_file(const std::string& path)
{
    auto it = state_->files.find(path);
    if (it == state_->files.end())
        return false;
    if (!it->second.indexed_at || *it->second.indexed_at > state_->now())
        it->second.indexed_at = state_->now();
    return true;
}

std::vector<std::string> Phone::indexed_files() const
{
    std::vector<std::string> out;
    for (const auto& [path, file] : state_->picker_files({}))
        out.push_back(path);
    return out;
}

std::optional<std::string> Phone::read_file(const std::string& path) const
{
    auto it = state_->files.find(path);
    return it == state_->files.end() ? std::nullopt : std::optional(it->second.bytes);
}

std::optional<std::int64_t> Phone::file_mtime(const std::string& path) const
{
    auto it = state_->files.find(path);
    return it == state_->files.end() ? std::nullopt : std::optional(it->second.mtime);
}

bool Phone::remove_file(const std::string& path)
{
    changed();
    return state_->files.erase(path) > 0;
}

std::vector<std::string> Phone::list_files(const std::string& dir) const
{
    const std::string prefix = dir.empty() || dir.back() != '/' ? dir + "/" : dir;
    std::vector<std::string> out;
    for (const auto& [path, file] : state_->files)
        if (path.rfind(prefix, 0) == 0)
            out.push_back(path);
    return out;
}

bool Phone::is_dir(const std::string& path) const
{
    static const std::set<std::string> fixed { "/", "/sdcard", "/data", "/data/local", "/data/local/tmp", "/system",
        "/dev", "/storage", "/storage/emulated/0", "/sdcard/Download", "/sdcard/DCIM" };
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return fixed.count(p) || !list_files(p).empty();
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
        j["screen"] = sc->type->name;
    if (sc && sc->type == &home_screen)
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
    for (const SentItem& item : state_->sent)
        sent_json.push_back({ { "chat", item.chat }, { "kind", item.kind }, { "value", item.value } });
    nlohmann::json unread = nlohmann::json::object();
    nlohmann::json list_rows = nlohmann::json::object();
    for (const Chat& c : state_->chats) {
        if (c.opens_list)
            list_rows[c.name] = { { "unread", c.unread }, { "dot", c.dot }, { "opened", c.opened } };
        else if (c.unread > 0)
            unread[c.name] = c.unread;
    }
    const auto pending = std::count_if(
        state_->requests.begin(), state_->requests.end(), [](const FriendRequest& r) { return !r.accepted; });
    const auto unliked
        = std::count_if(state_->posts.begin(), state_->posts.end(), [](const Post& p) { return !p.liked; });
    return { { "sent", sent_json }, { "accepted", accepted_requests() }, { "liked", liked_posts() },
        { "gallery_refreshes", gallery_refreshes() }, { "unread", unread }, { "list_rows", list_rows },
        { "pending_requests", pending }, { "unliked_posts", unliked }, { "screen", screen_json() } };
}

} // namespace phonesim
