#include "phone.h"

#include "phone_state.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

namespace phonesim {

namespace {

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
    for (const UiNode* c = n.children.last(); c; c = c->previous_sibling())
        if (const UiNode* found = hit(*c, x, y, path))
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
    if (!n.id.empty() && ids.count(std::string(n.id)))
        n.id = {};
    for (UiNode& c : n.children)
        hide_ids(c, ids);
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

} // namespace

// ---------------------------------------------------------------------------------------
// State

std::string Phone::State::clock_label() const
{
    const std::tm t = tolvane::local_time(clock->now());
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
    return buf;
}

Screen* Phone::State::top(const std::string& package)
{
    auto it = apps.find(package);
    if (it == apps.end() || it->second.stack.empty())
        return nullptr;
    return &it->second.stack.back();
}

void Phone::State::push(const std::string& package, Screen screen)
{
    app(package).stack.push_back(std::move(screen));
}

void Phone::State::pop(const std::string& package)
{
    AppState& a = app(package);
    if (a.stack.size() > 1)
        a.stack.pop_back();
    else
        go_home();
}

bool Phone::State::start(const std::string& package)
{
    if (package == launcher_package) {
        go_home();
        return true;
    }
    if (package != wechat_package && package != gallery_package)
        return false;
    AppState& a = app(package);
    if (!a.running) {
        a.running = true;
        a.stack.clear();
        Screen first;
        first.kind = package == wechat_package ? ScreenKind::wechat_home : ScreenKind::gallery;
        a.stack.push_back(first);
        const double start = package == wechat_package ? options.app_start_seconds : options.app_start_seconds / 2;
        a.ready_at = now() + seconds(start);
    }
    front = package;
    return true;
}

int Phone::State::chat_index(const std::string& name, bool create)
{
    for (std::size_t i = 0; i < chats.size(); ++i)
        if (chats[i].name == name)
            return static_cast<int>(i);
    if (!create)
        return -1;
    Chat c;
    c.name = name;
    c.order = next_order++;
    chats.push_back(c);
    return static_cast<int>(chats.size() - 1);
}

std::vector<int> Phone::State::chats_in_order() const
{
    std::vector<int> order(chats.size());
    for (std::size_t i = 0; i < chats.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return chats[static_cast<std::size_t>(a)].order > chats[static_cast<std::size_t>(b)].order;
    });
    return order;
}

std::vector<const Picture*> Phone::State::album() const
{
    std::vector<const Picture*> out;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it)
        if (it->scanned)
            out.push_back(&*it);
    return out;
}

std::vector<std::pair<std::string, const StoredFile*>> Phone::State::picker_files(const std::string& query) const
{
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string q = lower(query);
    std::vector<std::pair<std::string, const StoredFile*>> out;
    for (const auto& [path, file] : files) {
        if (path.rfind("/sdcard/", 0) != 0 || path.find("/.") != std::string::npos)
            continue;
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name == "window_dump.xml")
            continue; // written by uiautomator, never scanned into the media store
        if (!q.empty() && lower(name).find(q) == std::string::npos)
            continue;
        out.emplace_back(path, &file);
    }
    std::stable_sort(
        out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second->sequence > b.second->sequence; });
    return out;
}

void Phone::State::send(int chat, const std::string& kind, const std::string& value)
{
    Chat& c = chats[static_cast<std::size_t>(chat)];
    c.messages.push_back({ true, kind, value, clock_label() });
    c.order = next_order++;
    sent.push_back({ c.name, kind, value });
}

void Phone::State::add_contact_message(int chat, const std::string& text)
{
    Chat& c = chats[static_cast<std::size_t>(chat)];
    c.messages.push_back({ false, "text", text, clock_label() });
    c.order = next_order++;
    // A chat that is open in front reads the message at once.
    Screen* sc = top(wechat_package);
    const bool open = front == wechat_package && sc && sc->kind == ScreenKind::chat && sc->chat == chat;
    if (!open)
        ++c.unread;
}

void Phone::State::back()
{
    Screen* sc = front_screen();
    if (!sc)
        return;
    if (front == launcher_package)
        return;
    if (front == gallery_package) {
        if (sc->menu)
            sc->menu = false;
        else
            go_home();
        return;
    }
    if (front == documents_package) {
        if (sc->searching) {
            sc->searching = false;
            sc->query.clear();
            return;
        }
        apps[documents_package].stack.clear();
        apps[documents_package].running = false;
        front = wechat_package;
        return;
    }
    if (!faults->popup.empty()) {
        faults->popup.clear();
        return;
    }
    switch (sc->kind) {
    case ScreenKind::chat:
        if (sc->panel) {
            sc->panel = false;
            return;
        }
        break;
    case ScreenKind::moments:
        if (sc->menu_post >= 0) {
            sc->menu_post = -1;
            return;
        }
        break;
    case ScreenKind::wechat_home:
        go_home();
        return;
    default:
        break;
    }
    pop(front);
}

void Phone::State::swipe(int x1, int y1, int x2, int y2)
{
    Screen* sc = front_screen();
    if (!sc || now() < boot_until || now() < app(front).ready_at)
        return;
    const int dx = x2 - x1, dy = y2 - y1;
    const bool horizontal = std::abs(dx) > std::abs(dy);
    if (horizontal && std::abs(dx) < 60)
        return;
    if (!horizontal && std::abs(dy) < 60)
        return;
    switch (sc->kind) {
    case ScreenKind::chat:
        if (sc->panel && horizontal && y1 >= 768)
            sc->page = dx < 0 ? 1 : 0;
        break;
    case ScreenKind::wechat_home:
        if (horizontal && y1 >= 144 && y1 < 1168) {
            sc->tab = std::clamp(sc->tab + (dx < 0 ? 1 : -1), 0, 3);
            sc->scroll = 0;
        } else if (!horizontal && sc->tab == 0 && y1 >= 144 && y1 < 1168) {
            const int rows = -dy / 128;
            sc->scroll = std::clamp(sc->scroll + rows, 0, std::max(0, static_cast<int>(chats.size()) - 8));
        }
        break;
    case ScreenKind::new_friends:
    case ScreenKind::moments:
        if (!horizontal && y1 >= 144)
            sc->scroll = std::max(0, sc->scroll - dy); // clamped when the screen is built
        if (sc->kind == ScreenKind::moments)
            sc->menu_post = -1;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Phone

Phone::Phone(tolvane::Clock& clock, PhoneOptions options)
    : clock_(clock)
    , options_(options)
    , state_(std::make_unique<State>())
{
    State& s = *state_;
    s.options = options_;
    s.clock = &clock_;
    s.faults = &faults_;
    s.boot_until = clock_.steady_now() + seconds(options_.boot_seconds);
    Screen launcher;
    launcher.kind = ScreenKind::launcher;
    s.apps[launcher_package].stack.push_back(launcher);
    s.apps[launcher_package].running = true;
    if (!options_.sample_content)
        return;
    struct SampleChat {
        const char* name;
        const char* text;
        const char* time;
        bool muted;
        bool group;
    };
    const SampleChat samples[] = {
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
    for (const SampleChat& sc : samples) {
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

Phone::~Phone()
{
    draw_ahead(false);
}

std::shared_ptr<const Look> Phone::look_locked()
{
    if (cached_look_ && cached_look_version_ == version_ && clock_.steady_now() < cached_look_until_)
        return cached_look_;
    auto root = state_->build();
    if (!faults_.hidden_ids.empty())
        hide_ids(*root, faults_.hidden_ids);
    cached_look_ = std::make_shared<const Look>(std::move(root), options_.width, options_.height);
    cached_look_version_ = version_;
    cached_look_until_ = state_->next_change;
    return cached_look_;
}

std::shared_ptr<const UiNode> Phone::window()
{
    std::lock_guard lock(mutex_);
    return look_locked()->root();
}

std::string Phone::dump_xml()
{
    return *dump_xml_shared();
}

std::shared_ptr<const Look> Phone::look_read_as(Text text)
{
    std::lock_guard lock(mutex_);
    last_read_ = text;
    return look_locked();
}

// The text is made outside the phone's lock: the tree does not change once made.
std::shared_ptr<const std::string> Phone::dump_xml_shared()
{
    return look_read_as(Text::dump)->dump();
}

std::shared_ptr<const std::string> Phone::source_json_shared()
{
    return look_read_as(Text::source)->source_json();
}

std::string Phone::source_xml()
{
    std::lock_guard lock(mutex_);
    return to_source_xml(*look_locked()->root(), options_.width, options_.height);
}

void Phone::draw_ahead(bool on)
{
    std::unique_lock lock(mutex_);
    if (on == ahead_.joinable())
        return;
    if (on) {
        ahead_stop_ = false;
        ahead_ = std::thread([this] { draw_ahead_loop(); });
        return;
    }
    ahead_stop_ = true;
    ahead_wake_.notify_one();
    std::thread done = std::move(ahead_);
    lock.unlock();
    done.join();
}

void Phone::draw_ahead_loop()
{
    std::unique_lock lock(mutex_);
    long drawn = version_;
    for (;;) {
        ahead_wake_.wait(lock, [&] { return ahead_stop_ || version_ != drawn; });
        if (ahead_stop_)
            return;
        drawn = version_;
        const Text text = last_read_;
        if (text == Text::none)
            continue; // nobody reads the screen yet
        const std::shared_ptr<const Look> look = look_locked();
        lock.unlock();
        if (text == Text::dump)
            look->dump();
        else
            look->source_json();
        lock.lock();
    }
}

std::string Phone::current_package()
{
    std::lock_guard lock(mutex_);
    if (state_->now() < state_->boot_until)
        return {};
    if (faults_.popup == "anr" && state_->front == wechat_package)
        return "android";
    return state_->front;
}

std::string Phone::current_activity()
{
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (s.now() < s.boot_until)
        return {};
    const Screen* sc = s.front_screen();
    if (s.front == launcher_package)
        return "com.android.launcher3/com.android.launcher3.Launcher";
    if (s.front == gallery_package)
        return "com.android.gallery3d/com.android.gallery3d.app.GalleryActivity";
    if (s.front == documents_package)
        return "com.android.documentsui/com.android.documentsui.picker.PickActivity";
    if (!sc || s.now() < s.app(wechat_package).ready_at)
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
    case ScreenKind::moments:
        return "com.tencent.mm/com.tencent.mm.plugin.sns.ui.SnsTimeLineUI";
    default:
        return "com.tencent.mm/com.tencent.mm.ui.LauncherUI";
    }
}

bool Phone::booted()
{
    std::lock_guard lock(mutex_);
    return state_->now() >= state_->boot_until;
}

void Phone::tap(int x, int y)
{
    std::lock_guard lock(mutex_);
    // The window as the last look saw it: its actions point into the state as it is. The
    // tap changes the state after that, whatever it hits.
    auto root = look_locked()->root();
    changed();
    std::vector<const UiNode*> path;
    if (!hit(*root, x, y, path))
        return;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if ((*it)->action) {
            if ((*it)->enabled)
                (*it)->action();
            return;
        }
        if ((*it)->clickable)
            return; // a control without a modelled effect swallows the tap
    }
}

void Phone::swipe(int x1, int y1, int x2, int y2, int duration_ms)
{
    // A short press that does not move is a tap as far as these screens care.
    if (std::abs(x2 - x1) < 10 && std::abs(y2 - y1) < 10 && duration_ms < 500) {
        tap(x1, y1);
        return;
    }
    std::lock_guard lock(mutex_);
    changed();
    state_->swipe(x1, y1, x2, y2);
}

void Phone::press_key(int keycode)
{
    std::lock_guard lock(mutex_);
    changed();
    State& s = *state_;
    switch (keycode) {
    case 3:
        s.go_home();
        break; // HOME
    case 4:
        s.back();
        break; // BACK
    case 67: { // DEL
        Screen* sc = s.front_screen();
        if (!sc || !sc->focused)
            break;
        if (sc->kind == ScreenKind::chat)
            erase_last_utf8(s.chats[static_cast<std::size_t>(sc->chat)].draft);
        else if (sc->kind == ScreenKind::picker)
            erase_last_utf8(sc->query);
        break;
    }
    case 187:
        break; // APP_SWITCH: the recent-apps screen is not modelled
    default:
        break;
    }
}

namespace {

// The text field a screen holds, or null.
std::string* field_of(Phone::State& s, Screen& sc)
{
    if (sc.kind == ScreenKind::chat)
        return &s.chats[static_cast<std::size_t>(sc.chat)].draft;
    if (sc.kind == ScreenKind::picker && sc.searching)
        return &sc.query;
    return nullptr;
}

} // namespace

bool Phone::type_text(const std::string& text)
{
    std::lock_guard lock(mutex_);
    changed();
    Screen* sc = state_->front_screen();
    if (!sc || !sc->focused)
        return false;
    std::string* field = field_of(*state_, *sc);
    if (!field)
        return false;
    *field += text;
    return true;
}

bool Phone::clear_focused_field()
{
    std::lock_guard lock(mutex_);
    changed();
    Screen* sc = state_->front_screen();
    if (!sc || !sc->focused)
        return false;
    std::string* field = field_of(*state_, *sc);
    if (!field)
        return false;
    field->clear();
    return true;
}

bool Phone::set_field_text(int x, int y, const std::string& text)
{
    std::lock_guard lock(mutex_);
    auto root = look_locked()->root();
    changed();
    std::vector<const UiNode*> path;
    const UiNode* n = hit(*root, x, y, path);
    if (!n || n->cls != "android.widget.EditText")
        return false;
    Screen* sc = state_->front_screen();
    if (!sc)
        return false;
    std::string* field = field_of(*state_, *sc);
    if (!field) {
        return true; // a field the model keeps no text for (a remark): accepted, forgotten
    }
    *field = text;
    sc->focused = true;
    if (sc->kind == ScreenKind::chat)
        sc->panel = false;
    return true;
}

bool Phone::start_app(const std::string& package)
{
    std::lock_guard lock(mutex_);
    changed();
    if (state_->now() < state_->boot_until)
        return false;
    return state_->start(package);
}

bool Phone::has_launcher_activity(const std::string& package) const
{
    return package == wechat_package || package == gallery_package || package == launcher_package;
}

void Phone::force_stop(const std::string& package)
{
    std::lock_guard lock(mutex_);
    changed();
    if (package == launcher_package)
        return;
    auto it = state_->apps.find(package);
    if (it != state_->apps.end())
        it->second = AppState {};
    if (state_->front == package)
        state_->go_home();
}

void Phone::add_message(const std::string& chat, const std::string& text)
{
    std::lock_guard lock(mutex_);
    changed();
    state_->add_contact_message(state_->chat_index(chat, true), text);
}

void Phone::add_friend_request(const std::string& name, const std::string& message)
{
    std::lock_guard lock(mutex_);
    changed();
    // Newest requests come first, as the app lists them.
    state_->requests.insert(state_->requests.begin(), FriendRequest { name, message, false, false });
}

void Phone::add_post(const std::string& author, const std::string& text, bool liked)
{
    std::lock_guard lock(mutex_);
    changed();
    // Posts are listed newest first; a test adds them oldest first.
    state_->posts.insert(state_->posts.begin(), Post { author, text, state_->clock_label(), liked, false });
}

void Phone::add_picture(const std::string& name, bool scanned)
{
    std::lock_guard lock(mutex_);
    changed();
    state_->pictures.push_back({ name, scanned });
    state_->files["/sdcard/DCIM/Camera/" + name] = { std::string(1024, 'j'), state_->next_file_sequence++,
        std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count() };
}

void Phone::put_file(const std::string& path, const std::string& bytes)
{
    std::lock_guard lock(mutex_);
    changed();
    state_->files[path] = { bytes, state_->next_file_sequence++,
        std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count() };
}

std::optional<std::string> Phone::read_file(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    auto it = state_->files.find(path);
    if (it == state_->files.end())
        return std::nullopt;
    return it->second.bytes;
}

bool Phone::remove_file(const std::string& path)
{
    std::lock_guard lock(mutex_);
    changed();
    return state_->files.erase(path) > 0;
}

std::vector<std::string> Phone::list_files(const std::string& dir) const
{
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    const std::string prefix = p + "/";
    for (const auto& [file_path, file] : state_->files)
        if (file_path.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::vector<SentItem> Phone::sent() const
{
    std::lock_guard lock(mutex_);
    return state_->sent;
}

std::vector<std::string> Phone::accepted_requests() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const FriendRequest& r : state_->requests)
        if (r.accepted_here)
            out.push_back(r.name);
    return out;
}

std::vector<std::string> Phone::liked_posts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Post& p : state_->posts)
        if (p.liked_here)
            out.push_back(p.author + ": " + p.text);
    return out;
}

int Phone::gallery_refreshes() const
{
    std::lock_guard lock(mutex_);
    return state_->gallery_refreshes;
}

nlohmann::json Phone::screen_json()
{
    const std::string package = current_package();
    const std::string activity = current_activity();
    std::lock_guard lock(mutex_);
    static const char* names[] = { "launcher", "gallery", "picker", "home", "chat", "album", "file_source",
        "phone_files", "confirm_file", "new_friends", "verify_friend", "moments" };
    nlohmann::json j { { "package", package }, { "activity", activity } };
    const Screen* sc = state_->front_screen();
    if (state_->now() < state_->boot_until)
        j["screen"] = "boot";
    else if (sc)
        j["screen"] = names[static_cast<int>(sc->kind)];
    if (sc && sc->kind == ScreenKind::wechat_home)
        j["tab"] = std::array<const char*, 4> { "微信", "通讯录", "发现", "我" }[static_cast<std::size_t>(sc->tab)];
    if (sc && sc->chat >= 0)
        j["chat"] = state_->chats[static_cast<std::size_t>(sc->chat)].name;
    if (!faults_.popup.empty())
        j["popup"] = faults_.popup;
    return j;
}

nlohmann::json Phone::report()
{
    nlohmann::json sent_json = nlohmann::json::array();
    for (const SentItem& item : sent())
        sent_json.push_back({ { "chat", item.chat }, { "kind", item.kind }, { "value", item.value } });
    nlohmann::json j;
    j["sent"] = sent_json;
    j["accepted"] = accepted_requests();
    j["liked"] = liked_posts();
    j["gallery_refreshes"] = gallery_refreshes();
    j["screen"] = screen_json();
    return j;
}

Faults Phone::faults() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

void Phone::set_faults(const Faults& faults)
{
    std::lock_guard lock(mutex_);
    changed();
    faults_ = faults;
}

} // namespace phonesim
