#include "phone_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace phonesim {

namespace {

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The picker's rows: 144 px in the list view, two 360 px cells a row in the grid.
int picker_content_height(std::size_t files, bool grid)
{
    return grid ? static_cast<int>((files + 1) / 2) * 360 : static_cast<int>(files) * 144;
}

} // namespace

const char* screen_name(ScreenKind kind)
{
    static const char* names[] = { "launcher", "gallery", "picker", "home", "chat", "album", "file_source",
        "phone_files", "confirm_file", "new_friends", "verify_friend", "contact", "moments" };
    return names[static_cast<int>(kind)];
}

tolvane::Clock::SteadyTime Phone::State::after(double seconds) const
{
    return now() + std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(seconds));
}

std::int64_t Phone::State::wall_seconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
}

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

bool Phone::State::starting() const
{
    auto it = apps.find(front);
    return front != launcher_package && it != apps.end() && now() < it->second.ready_at;
}

void Phone::State::push(const std::string& package, Screen screen)
{
    app(package).stack.push_back(std::move(screen));
    ++focus_serial;
}

void Phone::State::pop(const std::string& package)
{
    AppState& a = app(package);
    ++focus_serial;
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
        a.ready_at = after(package == wechat_package ? options.app_start_seconds : options.app_start_seconds / 2);
    }
    front = package;
    ++focus_serial;
    return true;
}

void Phone::State::stop(const std::string& package)
{
    if (package == launcher_package)
        return;
    apps[package] = AppState {};
    if (front == package)
        go_home();
    ++focus_serial;
}

std::string Phone::State::screen_key()
{
    std::string key = booting() ? "boot" : front;
    if (starting())
        key += "|starting";
    if (front == wechat_package && !faults->popup.empty())
        key += "|popup:" + faults->popup;
    if (const Screen* sc = front_screen()) {
        key += "|" + std::string(screen_name(sc->kind)) + ":" + std::to_string(sc->tab) + ":"
            + std::to_string(sc->panel) + std::to_string(sc->page) + std::to_string(sc->menu)
            + std::to_string(sc->searching) + ":" + std::to_string(sc->menu_post) + ":" + std::to_string(sc->chat);
    }
    return key;
}

void Phone::State::catch_up()
{
    Screen* picker = top(documents_package);
    if (picker && picker->search_pending && now() >= picker->search_at)
        submit_search(*picker);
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
    const std::string q = lower_ascii(query);
    std::vector<std::pair<std::string, const StoredFile*>> out;
    for (const auto& [path, file] : files) {
        if (path.rfind("/sdcard/", 0) != 0 || path.find("/.") != std::string::npos)
            continue;
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name == "window_dump.xml")
            continue; // written by uiautomator, never scanned into the media store
        if (!q.empty() && lower_ascii(name).find(q) == std::string::npos)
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

void Phone::State::open_chat(int chat)
{
    chats[static_cast<std::size_t>(chat)].unread = 0;
    Screen screen;
    screen.kind = ScreenKind::chat;
    screen.chat = chat;
    push(wechat_package, screen);
}

std::string* Phone::State::focused_text()
{
    Screen* sc = front_screen();
    if (!sc || !sc->focused || starting() || (front == wechat_package && !faults->popup.empty()))
        return nullptr;
    if (sc->kind == ScreenKind::chat)
        return &chats[static_cast<std::size_t>(sc->chat)].draft;
    if (sc->kind == ScreenKind::picker && sc->searching)
        return &sc->query;
    return nullptr;
}

void Phone::State::query_typed(Screen& picker)
{
    if (faults->picker_search == "as_typed") {
        submit_search(picker);
        return;
    }
    // Up to Android 8.1 the picker searches when the query is submitted; from Android 9
    // it searches by itself 750 ms after the last change of the query.
    if (options.sdk < 28)
        return;
    picker.search_pending = true;
    picker.search_at = after(0.75);
}

void Phone::State::submit_search(Screen& picker)
{
    picker.searched = picker.query;
    picker.search_pending = false;
    picker.scroll.reset();
}

std::optional<Rect> Phone::State::list_area(const Screen& sc) const
{
    switch (sc.kind) {
    case ScreenKind::wechat_home:
        if (sc.tab == 0)
            return Rect { 0, 144, 720, 1168 };
        return std::nullopt;
    case ScreenKind::new_friends:
        return Rect { 0, 144, 720, options.height };
    case ScreenKind::moments:
        return Rect { 0, 48, 720, options.height };
    case ScreenKind::picker:
        return Rect { 0, 160, 720, options.height };
    default:
        return std::nullopt;
    }
}

int Phone::State::list_max(const Screen& sc) const
{
    const auto area = list_area(sc);
    if (!area)
        return 0;
    int content = 0;
    switch (sc.kind) {
    case ScreenKind::wechat_home:
        content = static_cast<int>(chats.size()) * 128;
        break;
    case ScreenKind::new_friends:
        content = 120 + 60 + static_cast<int>(requests.size()) * 136;
        break;
    case ScreenKind::moments:
        content = 400;
        for (const Post& p : posts)
            content += p.liked ? 308 : 260;
        break;
    case ScreenKind::picker:
        content = picker_content_height(picker_files(sc.searched).size(), faults->picker_view == "grid");
        break;
    default:
        break;
    }
    return std::max(0, content - (area->y2 - area->y1));
}

void Phone::State::back()
{
    Screen* sc = front_screen();
    if (!sc || front == launcher_package || booting())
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
            sc->searched.clear();
            sc->search_pending = false;
            return;
        }
        stop(documents_package);
        front = wechat_package;
        return;
    }
    if (faults->popup == "anr")
        return; // the system's window cannot be cancelled: only its buttons close it
    if (faults->popup == "update") {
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

void Phone::State::key_enter()
{
    Screen* sc = front_screen();
    if (sc && front == documents_package && sc->searching && sc->focused)
        submit_search(*sc);
}

void Phone::State::swipe(int x1, int y1, int x2, int y2, double seconds, bool fling)
{
    Screen* sc = front_screen();
    if (!sc || booting() || starting())
        return;
    if (front == wechat_package && !faults->popup.empty())
        return;
    const int dx = x2 - x1, dy = y2 - y1;
    const bool horizontal = std::abs(dx) > std::abs(dy);
    if (horizontal) {
        if (std::abs(dx) < 60)
            return;
        if (sc->kind == ScreenKind::chat && sc->panel && y1 >= 768)
            sc->page = dx < 0 ? 1 : 0;
        if (sc->kind == ScreenKind::wechat_home && y1 >= 144 && y1 < 1168)
            sc->tab = std::clamp(sc->tab + (dx < 0 ? 1 : -1), 0, 3);
        return;
    }
    const auto area = list_area(*sc);
    if (!area || !area->contains(x1, y1))
        return;
    // The content follows the finger: a swipe up shows rows further down.
    sc->scroll.drag(-dy, seconds, now(), list_max(*sc), fling);
    if (sc->kind == ScreenKind::moments)
        sc->menu_post = -1;
}

} // namespace phonesim
