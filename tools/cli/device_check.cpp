#include "device_check.h"

#include "engine/line_format.h"
#include "engine/navigation.h"
#include "engine/run_context.h"
#include "engine/screen_actions.h"
#include "engine/wechat_heirs.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tolvane::cli {

namespace {

using namespace std::chrono_literals;
using Out = std::function<void(const std::string&)>;

// Where the screen walk's own messages go: standard error, the findings go to `out`.
class StderrSink final : public MessageSink {
public:
    void update_view(const Message& message) override { print(message_text(message)); }
    void update_important_view(const Message& message) override { print(message_text(message)); }
    void print(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

const char* screen_name(Screen screen)
{
    switch (screen) {
    case Screen::home:
        return "首页";
    case Screen::chat_list:
        return "对话列表";
    case Screen::chat:
        return "对话";
    case Screen::more_panel:
        return "更多功能";
    case Screen::album:
        return "相册";
    case Screen::file_chooser:
        return "选择文件";
    case Screen::phone_files:
        return "手机文件";
    case Screen::document_picker:
        return "文件选取器";
    case Screen::contacts:
        return "通讯录";
    case Screen::new_friends:
        return "新的朋友";
    case Screen::friend_verification:
        return "好友验证";
    case Screen::discover:
        return "发现";
    case Screen::moments:
        return "朋友圈";
    case Screen::gallery:
        return "图库";
    case Screen::chat_search:
        return "搜索";
    }
    return "?";
}

// Elements that only an action with an effect brings up: never reached by the check.
const std::map<std::string, const char*>& behind_an_effect()
{
    static const std::map<std::string, const char*> reasons {
        { "confirm_send", "发送文件时才出现，检查不发送文件" },
        { "done_button", "通过好友申请时才出现，检查不通过申请" },
    };
    return reasons;
}

// What keeps a screen from the walk when it was not reached.
const char* unreached_reason(Screen screen, const std::string& chat_problem)
{
    switch (screen) {
    case Screen::chat:
    case Screen::more_panel:
    case Screen::album:
    case Screen::file_chooser:
    case Screen::phone_files:
    case Screen::document_picker:
        return chat_problem.empty() ? "未能到达该屏幕" : chat_problem.c_str();
    case Screen::gallery:
        return "图库在每次运行开始时刷新，检查不打开图库";
    case Screen::chat_search:
        return "重试失败的回复时才打开，检查不打开搜索";
    default:
        return "未能到达该屏幕";
    }
}

class ScreenCheck {
public:
    ScreenCheck(Device& device, const WeChatScreens& screens, const Out& out)
        : device_(device)
        , screens_(screens)
        , out_(out)
    {
    }

    // Waits (up to the navigation wait) for the screen's first always-shown element, then
    // reports every element of the screen from what shows now, except those left for later.
    void check(Screen screen, const ScreenElement* settle, const std::set<std::string>& later = {})
    {
        this->settle(settle);
        for (const ScreenElement* element : screen_elements(screens_)) {
            if (element->screen == screen && !later.count(element->name))
                report(*element);
        }
    }

    // One element, once its part of the screen shows.
    void check_one(const ScreenElement& element)
    {
        settle(&element);
        report(element);
    }

    // The elements not reported yet, each once.
    void report_unreached(const std::string& chat_problem)
    {
        for (const ScreenElement* element : screen_elements(screens_)) {
            if (reported_.count(element->name))
                continue;
            const auto effect = behind_an_effect().find(element->name);
            const char* reason
                = effect != behind_an_effect().end() ? effect->second : unreached_reason(element->screen, chat_problem);
            say(*element, std::string("未检查（") + reason + "）");
        }
    }

    int missing() const { return missing_; }
    const std::map<std::string, std::string>& heirs() const { return heirs_; }

private:
    void settle(const ScreenElement* element)
    {
        if (!element)
            return;
        try {
            find_one(device_, *element);
        } catch (const DeviceError&) {
            // Reported with the others.
        }
    }

    void say(const ScreenElement& element, const std::string& finding)
    {
        reported_.insert(element.name);
        out_(std::string(screen_name(element.screen)) + "  " + element.name + "  " + finding);
    }

    void report(const ScreenElement& element)
    {
        if (behind_an_effect().count(element.name))
            return;
        const std::string query = element.query().expression();
        std::vector<Element> found;
        try {
            found = device_.find_all(element.query());
        } catch (const DeviceError& failure) {
            say(element, std::string("无法查看屏幕：") + failure.what());
            ++missing_;
            return;
        }
        if (!found.empty()) {
            say(element, "找到  " + query);
            return;
        }
        if (const char* note = shown_at_times(element.name)) {
            say(element, std::string("未出现（") + note + "）  " + query);
            return;
        }
        ++missing_;
        std::string line = "缺少  " + query + heir_note(element);
        say(element, line);
    }

    // The heir of an element missing by its id, as a run would find it.
    std::string heir_note(const ScreenElement& element)
    {
        if (element.id.empty())
            return {};
        std::vector<ElementInfo> screen;
        try {
            for (const Element& each : device_.find_all(XPath("//*")))
                screen.push_back(each.info());
        } catch (const DeviceError&) {
            return {};
        }
        const HeirSearch heir = find_heir(screens_, element, screen);
        switch (heir.finding) {
        case HeirFinding::found:
            heirs_[element.name] = heir.id;
            return "  id 已变：" + shown_id(element.id) + " → " + shown_id(heir.id) + "（运行时自动改用新 id）";
        case HeirFinding::several:
            return "  同样的元素不止一个，无法确定新 id";
        case HeirFinding::none:
        case HeirFinding::off_screen:
            return "  未找到同样的元素";
        case HeirFinding::no_mark:
            break;
        }
        return "  （没有可辨认的文字或描述，运行时无法自动改用新 id）";
    }

    Device& device_;
    const WeChatScreens& screens_;
    const Out& out_;
    std::set<std::string> reported_;
    std::map<std::string, std::string> heirs_;
    int missing_ = 0;
};

// A step of the walk that leads to the next screen; false (after saying so) when it fails.
template <typename Step> bool walk(const char* what, Step step)
{
    try {
        step();
        return true;
    } catch (const Error& failure) {
        std::fprintf(stderr, "%s失败：%s\n", what, failure.what());
        return false;
    }
}

bool is_count(const std::string& text)
{
    if (text == "…")
        return true;
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool inside(const Bounds& inner, const Bounds& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top
        && inner.bottom <= outer.bottom;
}

// The row of the chat list that holds the element: the ancestor right below the list.
std::optional<Element> row_of(const Element& element)
{
    for (Element at = element; at.has_parent(); at = at.parent()) {
        if (at.parent().info().scrollable)
            return at;
    }
    return std::nullopt;
}

// An unread mark of a row: the badge, a count (a badge whose id changed), or a dot (a small
// picture with no description, as a muted chat's unread mark).
bool unread_mark(const ElementInfo& info, const WeChatScreens& screens, int screen_width)
{
    if (info.resource_id == screens.unread_badge.id || is_count(info.text))
        return true;
    const int small = screen_width / 20;
    return info.class_name == "android.widget.ImageView" && info.content_desc.empty() && info.text.empty()
        && info.bounds.right - info.bounds.left <= small && info.bounds.bottom - info.bounds.top <= small;
}

// The first row of the chat list with no unread mark, to open without reading a
// customer's message; rows that open lists hold no chat.
std::optional<Element> quiet_chat(Device& device, const WeChatScreens& screens, int screen_width)
{
    std::vector<Element> everything = device.find_all(XPath("//*"));
    for (const Element& name : find_all(device, screens.chat_name)) {
        if (screens.is_list_row(name.text()))
            continue;
        const std::optional<Element> row = row_of(name);
        if (!row || row->info().bounds == name.info().bounds)
            continue;
        bool unread = false;
        for (const Element& each : everything) {
            const ElementInfo& info = each.info();
            if (!inside(info.bounds, row->bounds()) || info.bounds == name.info().bounds)
                continue;
            if (unread_mark(info, screens, screen_width))
                unread = true;
        }
        if (!unread)
            return row;
    }
    return std::nullopt;
}

// Leaves the document picker and WeChat's file screens: Back until WeChat is in front,
// then home through its return controls.
void leave_picker(RunContext& run, Device& device, const BackToIndexLimits& limits)
{
    for (int presses = 0; presses < 4 && device.current_package() != wechat_package; ++presses) {
        device.press_back();
        run.clock.sleep_for(1s);
    }
    back_to_index(run, device, limits);
}

struct Walk {
    RunContext& run;
    Device& device;
    const WeChatScreens& screens;
    ScreenCheck& check;
    BackToIndexLimits home_limits;
    std::string chat_problem;

    void chats()
    {
        if (!walk("打开对话列表", [&] { tap(device, screens.chats_tab); }))
            return;
        check.check(Screen::chat_list, nullptr);
        std::optional<Element> row;
        walk("查找没有未读消息的对话", [&] { row = quiet_chat(device, screens, run.screen_width); });
        if (!row) {
            chat_problem = "对话列表中没有可打开的无未读消息对话；不会打开有未读消息的对话";
            return;
        }
        if (!walk("打开对话", [&] { row->tap(); }))
            return;
        check.check(Screen::chat, &screens.more_button);
        if (walk("打开更多功能", [&] { tap(device, screens.more_button); })) {
            check.check(Screen::more_panel, &screens.album_entry, { "file_entry" });
            album();
            files();
        }
        walk("回到微信首页", [&] { back_to_index(run, device, home_limits); });
    }

    // The album, left by Back without ticking a picture.
    void album()
    {
        if (!walk("打开相册", [&] { tap(device, screens.album_entry); }))
            return;
        check.check(Screen::album, &screens.album_send);
        walk("离开相册", [&] {
            device.press_back();
            run.clock.sleep_for(1s);
        });
    }

    // The file entry on the panel's second page, WeChat's file screens and Android's
    // picker with its search field, left without typing or picking.
    void files()
    {
        const bool panel = walk("打开更多功能第二页", [&] {
            if (!is_present(device, screens.more_button))
                return;
            tap(device, screens.more_button);
            run.clock.sleep_for(1s);
            const double w = run.screen_width, h = run.screen_height;
            device.swipe(0.95 * w, 0.9 * h, 0.05 * w, 0.9 * h, 500ms);
            run.clock.sleep_for(1s);
        });
        if (!panel)
            return;
        check.check_one(screens.file_entry);
        if (!walk("打开文件", [&] { tap(device, screens.file_entry); }))
            return;
        check.check(Screen::file_chooser, &screens.phone_files);
        if (walk("打开手机文件", [&] { tap(device, screens.phone_files); })) {
            check.check(Screen::phone_files, &screens.browse_button);
            if (walk("打开文件选取器", [&] { tap(device, screens.browse_button); })) {
                check.check(Screen::document_picker, &screens.picker_search, { "search_field" });
                if (walk("打开搜索", [&] { tap(device, screens.picker_search); }))
                    check.check_one(screens.search_field);
            }
        }
        walk("离开文件选取器", [&] { leave_picker(run, device, home_limits); });
    }

    void contacts()
    {
        if (!walk("打开通讯录", [&] { tap(device, screens.contacts_tab); }))
            return;
        check.check(Screen::contacts, &screens.new_friends_entry);
        if (walk("打开新的朋友", [&] { tap(device, screens.new_friends_entry); })) {
            check.check(Screen::new_friends, &screens.up_indicator_button);
            walk("回到微信首页", [&] { back_to_index(run, device, home_limits); });
        }
    }

    void discover()
    {
        if (!walk("打开发现", [&] { tap(device, screens.discover_tab); }))
            return;
        check.check(Screen::discover, &screens.moments_entry);
        if (walk("打开朋友圈", [&] { tap(device, screens.moments_entry); })) {
            check.check(Screen::moments, &screens.moments_back);
            walk("回到微信首页", [&] { back_to_index(run, device, home_limits); });
        }
    }
};

} // namespace

CheckResult check_screens(Device& device, Clock& clock, const WeChatScreens& screens, const Out& out)
{
    StderrSink sink;
    const ScreenSize size = device.screen_size();
    RunContext run { sink, clock, size.width, size.height, {}, screens };
    // Long enough for a screen to come up after a tap; short enough that a missing element
    // does not hold the walk up for long.
    device.set_implicit_wait(5000ms);
    ScreenCheck check(device, screens, out);
    Walk steps { run, device, screens, check, { 3, 10s, 20s, 1000ms }, {} };

    bool home = walk("打开微信首页", [&] {
        open_wechat(run, device, wechat_package);
        back_to_index(run, device, steps.home_limits);
    });
    if (!home) {
        // The home marker's own id may be what changed: with WeChat in front, the screen
        // it returned to is checked as the home screen, so the report names the culprit.
        // The walk's Back presses may have left WeChat: it is brought up again first.
        try {
            device.start_app(wechat_package);
            clock.sleep_for(10s);
            home = device.current_package() == wechat_package;
        } catch (const DeviceError&) {
        }
        if (home)
            std::fprintf(stderr, "未认出微信首页，按微信当前的屏幕检查首页元素\n");
    }
    if (home) {
        check.check(Screen::home, &screens.home_tab_bar);
        steps.chats();
        steps.contacts();
        steps.discover();
    }
    check.report_unreached(steps.chat_problem);
    return { home && check.missing() == 0 ? 0 : 1, check.heirs() };
}

} // namespace tolvane::cli
