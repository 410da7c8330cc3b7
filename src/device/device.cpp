#include "device/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tolvane {

namespace {

// "20", "0.5": a wait in seconds for messages.
std::string seconds_text(std::chrono::milliseconds wait)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", std::chrono::duration<double>(wait).count());
    return buffer;
}

// "5 分钟", "90 秒"
std::string duration_text(std::chrono::milliseconds length)
{
    if (length.count() > 0 && length % std::chrono::minutes(1) == std::chrono::milliseconds(0))
        return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(length).count()) + " 分钟";
    return seconds_text(length) + " 秒";
}

int to_pixel(double value)
{
    return static_cast<int>(std::lround(value));
}

// What a repair is told was asked for: as the caller wrote it.
const std::string& asked_of(const XPath& query)
{
    return query.expression();
}

std::string asked_of(const Selector& selector)
{
    return selector.describe();
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

Element Element::parent() const
{
    if (!has_parent())
        throw ElementNotFound("元素没有上级元素：" + self().class_name);
    return Element(device_, chain_, depth_ + 1);
}

void Element::tap() const
{
    device_->tap_at(bounds().center_x(), bounds().center_y());
}

Device::Device(std::unique_ptr<DeviceBackend> backend, Clock& clock, DeviceOptions options, std::string address)
    : backend_(std::move(backend))
    , clock_(clock)
    , options_(options)
    , address_(std::move(address))
{
}

Device::~Device() = default;

std::string Device::backend_name() const
{
    return backend_->name();
}

Record Device::device_info()
{
    return backend_->device_info();
}

ScreenSize Device::screen_size()
{
    return backend_->screen_size();
}

void Device::set_implicit_wait(std::chrono::milliseconds wait)
{
    implicit_wait_ = std::max(wait, std::chrono::milliseconds(0));
}

std::string Device::run_shell(const std::string& command)
{
    return backend_->run_shell(command);
}

void Device::between_passes()
{
    forget_look();
    backend_->between_passes();
}

void Device::set_id_repair(IdRepair repair)
{
    repair_ = std::move(repair);
}

Selector Device::renamed(const Selector& selector) const
{
    const auto found = renamed_.find(selector.resource_id());
    if (found == renamed_.end())
        return selector;
    if (selector.kind() == Selector::Kind::resource_id_and_text)
        return Selector::id_and_text(found->second, selector.value());
    return Selector::id(found->second);
}

XPath Device::renamed(const XPath& query) const
{
    if (renamed_.empty())
        return query;
    // An id stands in a query only as a quoted literal, whole.
    std::string expression = query.expression();
    for (const auto& [old_id, new_id] : renamed_) {
        replace_all(expression, '"' + old_id + '"', '"' + new_id + '"');
        replace_all(expression, '\'' + old_id + '\'', '\'' + new_id + '\'');
    }
    return XPath(expression);
}

bool Device::repaired(const std::string& asked, bool waited)
{
    if (!repair_)
        return false;
    const auto screen = [this] {
        std::vector<ElementInfo> all;
        for (pugi::xml_node node : look_now().select(compiled(XPath("//*"))))
            all.push_back(UiTree::info(node));
        return all;
    };
    const std::optional<IdRename> rename = repair_(asked, waited, screen);
    if (!rename || rename->new_id.empty() || rename->old_id == rename->new_id)
        return false;
    renamed_[rename->old_id] = rename->new_id;
    return true;
}

template <typename Ask, typename Operation> auto Device::with_repair(const Ask& ask, Operation operation)
{
    try {
        return operation(renamed(ask));
    } catch (const ElementNotFound&) {
        if (!repaired(asked_of(ask), true))
            throw;
    }
    return operation(renamed(ask));
}

void Device::forget_look()
{
    tree_.reset();
}

const UiTree& Device::look(bool allow_cached)
{
    auto now = clock_.steady_now();
    if (allow_cached && tree_ && now - looked_at_ <= options_.look_lifetime)
        return *tree_;
    // Drop the old tree before reading the new one: never two trees at a time.
    tree_.reset();
    try {
        std::string xml = backend_->dump_hierarchy();
        tree_.emplace(UiTree::parse(xml));
    } catch (const LookFailed& e) {
        if (!unreadable_since_)
            unreadable_since_ = now;
        else if (clock_.steady_now() - *unreadable_since_ >= options_.unreadable_limit)
            throw DeviceError("屏幕内容已连续 " + duration_text(options_.unreadable_limit) + "无法读取：" + e.what());
        throw;
    }
    unreadable_since_.reset();
    looked_at_ = now;
    return *tree_;
}

const UiTree& Device::look_now()
{
    for (int attempt = 1;; ++attempt) {
        try {
            return look(attempt == 1);
        } catch (const LookFailed&) {
            if (attempt >= options_.look_attempts)
                throw;
        }
    }
}

const pugi::xpath_query& Device::compiled(const XPath& query)
{
    auto found = queries_.find(query.expression());
    if (found == queries_.end())
        found = queries_.emplace(query.expression(), compile_xpath(query)).first;
    return found->second;
}

Element Device::make_element(pugi::xml_node node)
{
    auto chain = std::make_shared<std::vector<ElementInfo>>();
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element && n.parent().type() == pugi::node_element;
         n = n.parent())
        chain->push_back(UiTree::info(n));
    return Element(this, std::move(chain), 0);
}

template <typename Result, typename Find> Result Device::wait_for(const std::string& what, Find found)
{
    const auto deadline = clock_.steady_now() + implicit_wait_;
    int failed_looks = 0;
    bool saw_screen = false;
    bool last_chance = false;
    for (bool first = true;; first = false) {
        try {
            // The first look of a wait may be the one that the caller's last query made;
            // every later one is new.
            const UiTree& tree = look(first);
            saw_screen = true;
            if (std::optional<Result> result = found(tree))
                return std::move(*result);
        } catch (const LookFailed&) {
            ++failed_looks;
        }
        auto now = clock_.steady_now();
        if (now < deadline) {
            clock_.sleep_for(std::min<Clock::Duration>(options_.poll_interval, deadline - now));
            continue;
        }
        // A wait that has not seen the screen once cannot tell that the element is not
        // there: one more look, at once. (A busy screen costs 10 s a look on a real device,
        // so two failed looks fill a 20 s wait.)
        if (!saw_screen && !last_chance) {
            last_chance = true;
            continue;
        }
        throw ElementNotFound("等待 " + seconds_text(implicit_wait_) + " 秒后仍未找到元素：" + what
            + (failed_looks ? "（其间 " + std::to_string(failed_looks) + " 次读取屏幕失败）" : ""));
    }
}

Presence Device::presence(const Selector& asked)
{
    try {
        if (!look(true).select(renamed(asked)).empty())
            return Presence::seen;
        if (!repaired(asked_of(asked), false))
            return Presence::absent;
        return look(true).select(renamed(asked)).empty() ? Presence::absent : Presence::seen;
    } catch (const LookFailed& e) {
        ++unseen_.count;
        unseen_.last_reason = e.what();
        return Presence::unreadable;
    }
}

UnseenLooks Device::take_unseen_looks()
{
    return std::exchange(unseen_, UnseenLooks {});
}

bool Device::is_present(const Selector& selector)
{
    return presence(selector) == Presence::seen;
}

ElementInfo Device::element_info(const Selector& asked)
{
    return with_repair(asked, [this](const Selector& selector) {
        auto nodes = look_now().select(selector);
        if (nodes.empty())
            throw ElementNotFound("未找到元素：" + selector.describe());
        return UiTree::info(nodes.front());
    });
}

int Device::count(const Selector& selector)
{
    return static_cast<int>(look_now().select(renamed(selector)).size());
}

void Device::tap(const Selector& asked)
{
    auto bounds = with_repair(asked, [this](const Selector& selector) {
        return wait_for<Bounds>(selector.describe(), [&](const UiTree& tree) -> std::optional<Bounds> {
            auto nodes = tree.select(selector);
            if (nodes.empty())
                return std::nullopt;
            return UiTree::info(nodes.front()).bounds;
        });
    });
    tap_at(bounds.center_x(), bounds.center_y());
}

void Device::tap(const XPath& query)
{
    Element element = find_one(query);
    tap_at(element.bounds().center_x(), element.bounds().center_y());
}

void Device::tap_nth(const Selector& asked, int index)
{
    auto bounds = with_repair(asked, [this, index](const Selector& selector) {
        std::string what = selector.describe() + "（第 " + std::to_string(index + 1) + " 个）";
        return wait_for<Bounds>(what, [&](const UiTree& tree) -> std::optional<Bounds> {
            auto nodes = tree.select(selector);
            if (index < 0 || static_cast<std::size_t>(index) >= nodes.size())
                return std::nullopt;
            return UiTree::info(nodes[static_cast<std::size_t>(index)]).bounds;
        });
    });
    tap_at(bounds.center_x(), bounds.center_y());
}

void Device::wait_absent(const Selector& asked)
{
    const Selector selector = renamed(asked);
    try {
        wait_for<bool>(selector.describe(), [&](const UiTree& tree) -> std::optional<bool> {
            if (tree.select(selector).empty())
                return true;
            return std::nullopt;
        });
    } catch (const ElementNotFound&) {
        // Still there when the wait ran out: that is an answer too, not a failure.
    }
}

std::vector<Element> Device::find_all(const XPath& asked)
{
    const auto& compiled_query = compiled(renamed(asked));
    std::vector<Element> elements;
    for (pugi::xml_node node : look_now().select(compiled_query))
        elements.push_back(make_element(node));
    return elements;
}

std::vector<Element> Device::find_all(const Selector& selector)
{
    std::vector<Element> elements;
    for (pugi::xml_node node : look_now().select(renamed(selector)))
        elements.push_back(make_element(node));
    return elements;
}

Element Device::find_one(const XPath& asked)
{
    return with_repair(asked, [this](const XPath& query) {
        const auto& compiled_query = compiled(query);
        return wait_for<Element>(query.describe(), [&](const UiTree& tree) -> std::optional<Element> {
            auto nodes = tree.select(compiled_query);
            if (nodes.empty())
                return std::nullopt;
            return make_element(nodes.front());
        });
    });
}

void Device::set_text(const XPath& query, const std::string& text)
{
    Element field = find_one(query);
    tap_at(field.bounds().center_x(), field.bounds().center_y());
    forget_look();
    backend_->type_text(text);
}

void Device::tap_at(int x, int y)
{
    forget_look();
    backend_->tap(x, y);
}

void Device::swipe(double x1, double y1, double x2, double y2, std::chrono::milliseconds duration)
{
    forget_look();
    backend_->swipe(
        to_pixel(x1), to_pixel(y1), to_pixel(x2), to_pixel(y2), std::max(duration, std::chrono::milliseconds(0)));
}

void Device::type_text(const std::string& text)
{
    forget_look();
    backend_->type_text(text);
}

std::optional<std::string> Device::current_package()
{
    return backend_->current_package();
}

void Device::start_app(const std::string& package)
{
    forget_look();
    backend_->start_app(package);
}

void Device::press_home()
{
    forget_look();
    backend_->press_key(keycode_home);
}

void Device::press_back()
{
    forget_look();
    backend_->press_key(keycode_back);
}

void Device::press_key(int keycode)
{
    forget_look();
    backend_->press_key(keycode);
}

std::string Device::dump()
{
    forget_look();
    return look_now().to_xml();
}

} // namespace tolvane
