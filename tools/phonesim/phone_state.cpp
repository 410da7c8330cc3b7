#include "phone_state.h"

#include "screens.h"

#include <algorithm>
#include <cstdio>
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

} // namespace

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
    return it == apps.end() || it->second.stack.empty() ? nullptr : &it->second.stack.back();
}

bool Phone::State::starting() const
{
    auto it = apps.find(front);
    return front != launcher_package && it != apps.end() && now() < it->second.ready_at;
}

const PopupType* Phone::State::popup() const
{
    return front == wechat_package ? popup_named(faults->popup) : nullptr;
}

void Phone::State::push(const std::string& package, const ScreenType& type, Screen screen)
{
    screen.type = &type;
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
        const bool wechat = package == wechat_package;
        a.running = true;
        a.stack.clear();
        push(package, wechat ? home_screen : gallery_screen);
        a.ready_at = after(wechat ? options.app_start_seconds : options.app_start_seconds / 2);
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
    if (popup())
        key += "|popup:" + faults->popup;
    if (const Screen* sc = front_screen())
        key += "|" + std::string(sc->type->name) + ":" + std::to_string(sc->tab) + ":" + std::to_string(sc->panel)
            + std::to_string(sc->page) + std::to_string(sc->searching) + ":" + std::to_string(sc->menu_post) + ":"
            + std::to_string(sc->chat);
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
    chats.push_back({ name, {}, 0, next_order++, false, false, {}, false, false, false, 0 });
    return static_cast<int>(chats.size() - 1);
}

void Phone::State::set_list_badge(const std::string& name, int unread, bool dot)
{
    Chat& c = chats[static_cast<std::size_t>(chat_index(name, true))];
    c.opens_list = true;
    c.unread = unread;
    c.dot = dot;
    if (unread > 0)
        c.order = next_order++;
}

std::vector<int> Phone::State::chats_in_order() const
{
    std::vector<int> order(chats.size());
    for (std::size_t i = 0; i < chats.size(); ++i)
        order[i] = static_cast<int>(i);
    // Pinned chats first, then the others; newest first within each.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Chat& x = chats[static_cast<std::size_t>(a)];
        const Chat& y = chats[static_cast<std::size_t>(b)];
        if (x.pinned != y.pinned)
            return x.pinned;
        return x.order > y.order;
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
        const std::string name = path.substr(path.rfind('/') + 1);
        // Not hidden ones, nor the dump uiautomator writes: it is never scanned into the
        // media store.
        if (path.rfind("/sdcard/", 0) != 0 || path.find("/.") != std::string::npos || name == "window_dump.xml")
            continue;
        // The picker lists the media store's index, not the folders.
        if (!file.indexed_at || *file.indexed_at > now())
            continue;
        if (q.empty() || lower_ascii(name).find(q) != std::string::npos)
            out.emplace_back(path, &file);
    }
    std::stable_sort(
        out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second->sequence > b.second->sequence; });
    return out;
}

void Phone::State::send(int chat, const std::string& kind, const std::string& value)
{
    if (faults->drop_send > 0) {
        --faults->drop_send;
        return;
    }
    Chat& c = chats[static_cast<std::size_t>(chat)];
    c.messages.push_back({ true, kind, value, clock_label() });
    c.order = next_order++;
    sent.push_back({ c.name, kind, value });
}

void Phone::State::add_contact_message(int chat, const std::string& kind, const std::string& value)
{
    Chat& c = chats[static_cast<std::size_t>(chat)];
    c.messages.push_back({ false, kind, value, clock_label() });
    c.order = next_order++;
    // A chat that is open in front reads the message at once.
    if (!is_open(chat_screen) || front_screen()->chat != chat)
        ++c.unread;
}

void Phone::State::drop_focus()
{
    if (Screen* sc = front_screen())
        sc->focused = false;
}

std::string* Phone::State::focused_text()
{
    Screen* sc = front_screen();
    if (!sc || !sc->focused || starting() || popup())
        return nullptr;
    if (sc->type == &chat_screen)
        return &chats[static_cast<std::size_t>(sc->chat)].draft;
    if (sc->type == &picker_screen && sc->searching)
        return &sc->query;
    if (sc->type == &search_screen)
        return &sc->query;
    return nullptr;
}

bool Phone::State::edit_focused(const std::function<void(std::string&)>& edit)
{
    std::string* field = focused_text();
    if (!field)
        return false;
    edit(*field);
    if (is_open(picker_screen))
        query_typed(*front_screen());
    if (is_open(search_screen))
        search_typed(*this, *front_screen());
    return true;
}

void Phone::State::query_typed(Screen& picker)
{
    // Up to Android 8.1 the picker searches when the query is submitted; from Android 9
    // it searches by itself 750 ms after the last change of the query.
    if (faults->picker_search == "as_typed") {
        submit_search(picker);
    } else if (options.sdk >= 28) {
        picker.search_pending = true;
        picker.search_at = after(0.75);
    }
}

void Phone::State::submit_search(Screen& picker)
{
    picker.searched = picker.query;
    picker.search_pending = false;
    picker.scroll.reset();
}

std::optional<Rect> Phone::State::list_area(const Screen& sc) const
{
    if (!sc.type->content_height || !sc.type->content_height(*this, sc))
        return std::nullopt;
    Rect area = sc.type->list;
    area.y2 = std::min(area.y2, options.height);
    return area;
}

int Phone::State::list_max(const Screen& sc) const
{
    const auto area = list_area(sc);
    return area ? std::max(0, *sc.type->content_height(*this, sc) - (area->y2 - area->y1)) : 0;
}

UiNode& Phone::State::add_list(const Screen& sc, UiNode& parent, std::string cls, std::string id, int& top) const
{
    const Rect area = *list_area(sc);
    UiNode& list = parent.add(std::move(cls), area, std::move(id));
    list.scrollable = list_max(sc) > 0;
    list.clips = true;
    top = area.y1 - scroll_of(sc);
    return list;
}

void Phone::State::back()
{
    Screen* sc = front_screen();
    if (!sc || front == launcher_package || booting())
        return;
    if (const PopupType* p = popup()) {
        // The system's window cannot be cancelled: only its buttons close it.
        if (p->back_closes)
            faults->popup.clear();
        return;
    }
    if (!sc->type->back || !sc->type->back(*this, *sc))
        pop(front);
}

void Phone::State::swipe(int x1, int y1, int x2, int y2, double seconds, bool fling)
{
    Screen* sc = front_screen();
    if (!sc || booting() || starting() || popup())
        return;
    const int dx = x2 - x1, dy = y2 - y1;
    if (std::abs(dx) > std::abs(dy)) {
        if (std::abs(dx) < 60)
            return;
        if (sc->type == &chat_screen && sc->panel && y1 >= 768)
            sc->page = dx < 0 ? 1 : 0;
        if (sc->type == &home_screen && y1 >= 144 && y1 < 1168)
            sc->tab = std::clamp(sc->tab + (dx < 0 ? 1 : -1), 0, 3);
        return;
    }
    const auto area = list_area(*sc);
    if (!area || !area->contains(x1, y1))
        return;
    // The content follows the finger: a swipe up shows rows further down.
    sc->scroll.drag(-dy, seconds, now(), list_max(*sc), fling);
    sc->menu_post = -1; // a moving feed closes a post's menu
}

} // namespace phonesim
