#include "engine/wechat_heirs.h"

namespace tolvane {

namespace {

// "com.tencent.mm:id/" of "com.tencent.mm:id/o4q".
std::string id_package(const std::string& id)
{
    const std::size_t marker = id.find(":id/");
    return marker == std::string::npos ? std::string() : id.substr(0, marker + 4);
}

bool known_id(const WeChatScreens& screens, const std::string& id)
{
    for (const ScreenElement* element : screen_elements(screens)) {
        if (element->id == id)
            return true;
    }
    return false;
}

} // namespace

bool shows_screen_of(const WeChatScreens& screens, const ScreenElement& element, const std::vector<ElementInfo>& screen)
{
    for (const ScreenElement* other : screen_elements(screens)) {
        if (other->screen != element.screen || other->id.empty() || other->id == element.id)
            continue;
        for (const ElementInfo& info : screen) {
            if (info.resource_id == other->id)
                return true;
        }
    }
    return false;
}

HeirSearch find_heir(const WeChatScreens& screens, const ScreenElement& element, const std::vector<ElementInfo>& screen)
{
    const HeirMark& mark = element.heir;
    const std::string package = id_package(element.id);
    if (mark.empty() || package.empty())
        return {};
    if (!shows_screen_of(screens, element, screen))
        return { HeirFinding::off_screen, {} };
    std::vector<std::string> candidates;
    for (const ElementInfo& info : screen) {
        if (info.class_name != mark.widget || !info.resource_id.starts_with(package) || info.resource_id == element.id)
            continue;
        if ((!mark.text.empty() && info.text != mark.text)
            || (!mark.description.empty() && info.content_desc != mark.description))
            continue;
        // An id the table knows belongs to another element, not to an heir.
        if (known_id(screens, info.resource_id))
            continue;
        candidates.push_back(info.resource_id);
    }
    if (candidates.empty())
        return { HeirFinding::none, {} };
    if (candidates.size() > 1)
        return { HeirFinding::several, {} };
    return { HeirFinding::found, candidates.front() };
}

std::string shown_id(const std::string& id)
{
    const std::string own = wechat_id("");
    return id.starts_with(own) ? id.substr(own.size()) : id;
}

IdHealer::IdHealer(MessageSink& sink, Clock& clock, const WeChatScreens& screens)
    : sink_(sink)
    , clock_(clock)
    , screens_(screens)
{
    for (const ScreenElement* element : screen_elements(screens_)) {
        if (element->id.empty())
            continue;
        asks_[element->query().expression()].push_back(element);
        if (element->steps.empty())
            asks_[element->selector().describe()].push_back(element);
    }
}

std::optional<IdRename> IdHealer::repair(
    const std::string& asked, bool waited, const std::function<std::vector<ElementInfo>()>& screen)
{
    const auto elements = asks_.find(asked);
    if (elements == asks_.end())
        return std::nullopt;
    std::optional<std::vector<ElementInfo>> seen;
    const auto look = [&]() -> const std::vector<ElementInfo>& {
        if (!seen)
            seen = screen();
        return *seen;
    };
    for (const ScreenElement* element : elements->second) {
        if (!element->heir.empty() && !tried_.count(element->name)) {
            const HeirSearch heir = find_heir(screens_, *element, look());
            // Off its screen nothing is known yet: the element is tried where it belongs.
            if (heir.finding != HeirFinding::off_screen)
                tried_.insert(element->name);
            if (heir.finding == HeirFinding::found) {
                healed_[element->name] = heir.id;
                sink_.report(events::IdHealed { element->name, shown_id(element->id), shown_id(heir.id) });
                return IdRename { element->id, heir.id };
            }
        }
        // A presence test often expects nothing; a wait that ran out on the element's own
        // screen means it is gone, unless the screen shows it only at times.
        if (waited && !shown_at_times(element->name) && !healed_.count(element->name)
            && shows_screen_of(screens_, *element, look()))
            hint(*element);
    }
    return std::nullopt;
}

void IdHealer::hint(const ScreenElement& element)
{
    const auto now = clock_.steady_now();
    const auto last = hinted_.find(element.name);
    if (last != hinted_.end() && now - last->second < std::chrono::hours(1))
        return;
    hinted_[element.name] = now;
    sink_.update_important_view("微信界面可能已更新：" + element.name
        + " 找不到，请运行 tolvane-cli device check 并按提示修改 config/wechat_ids.ini");
}

IdRepair IdHealer::as_repair()
{
    return [this](const std::string& asked, bool waited, const std::function<std::vector<ElementInfo>()>& screen) {
        return repair(asked, waited, screen);
    };
}

} // namespace tolvane
