#include "device_check.h"

#include "engine/line_format.h"
#include "engine/navigation.h"
#include "engine/run_context.h"
#include "engine/screen_actions.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace tolvane::cli {

namespace {

using namespace std::chrono_literals;

// Where the screen walk's own messages go: standard error, the findings stay on standard
// output.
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
    }
    return "?";
}

// Elements that a reached screen shows only at times: their absence is no fault.
const std::map<std::string, const char*>& shown_at_times()
{
    static const std::map<std::string, const char*> notes {
        { "unread_badge", "有未读对话时才出现" },
        { "accept_button", "有待通过的好友申请时才出现" },
        { "post_menu", "朋友圈有动态时才出现" },
        { "like_button", "点开动态的菜单后才出现" },
        { "feed_loading", "朋友圈加载时才出现" },
    };
    return notes;
}

class ScreenCheck {
public:
    ScreenCheck(Device& device, const WeChatScreens& screens)
        : device_(device)
        , screens_(screens)
    {
    }

    // Waits (up to the navigation wait) for the screen's first always-shown element, then
    // reports every element of the screen from what shows now.
    void check(Screen screen, const ScreenElement* settle)
    {
        reached_[screen] = true;
        if (settle) {
            try {
                find_one(device_, *settle);
            } catch (const DeviceError&) {
                // Reported below with the others.
            }
        }
        for (const ScreenElement* element : screen_elements(screens_)) {
            if (element->screen == screen)
                report(*element);
        }
    }

    // The elements of the screens that were not reached, each once.
    void report_unreached()
    {
        for (const ScreenElement* element : screen_elements(screens_)) {
            if (reached_.count(element->screen))
                continue;
            std::printf("%s  %s  未检查（%s）\n", screen_name(element->screen), element->name.c_str(),
                reachable(element->screen) ? "未能到达该屏幕" : "该屏幕需要发送或通过操作才能到达");
        }
    }

    int missing() const { return missing_; }

private:
    static bool reachable(Screen screen)
    {
        return screen == Screen::home || screen == Screen::chat_list || screen == Screen::contacts
            || screen == Screen::new_friends || screen == Screen::discover || screen == Screen::moments;
    }

    void report(const ScreenElement& element)
    {
        std::vector<Element> found;
        try {
            found = device_.find_all(element.query());
        } catch (const DeviceError& failure) {
            std::printf(
                "%s  %s  无法查看屏幕：%s\n", screen_name(element.screen), element.name.c_str(), failure.what());
            ++missing_;
            return;
        }
        std::string line = std::string(screen_name(element.screen)) + "  " + element.name + "  ";
        if (!found.empty()) {
            std::printf("%s找到  %s\n", line.c_str(), element.query().expression().c_str());
            return;
        }
        const auto note = shown_at_times().find(element.name);
        if (note != shown_at_times().end()) {
            std::printf("%s未出现（%s）  %s\n", line.c_str(), note->second, element.query().expression().c_str());
            return;
        }
        ++missing_;
        line += "缺少  " + element.query().expression();
        // An element known by id and text whose id changed: the text still finds it.
        if (!element.id.empty() && !element.text.empty()) {
            ScreenElement by_text = element;
            by_text.id.clear();
            // Of the elements with that text, one with an id of the same app is the heir.
            const std::string package = element.id.substr(0, element.id.find(":id/") + 4);
            try {
                std::string heir;
                for (const Element& same : device_.find_all(by_text.query())) {
                    const std::string& id = same.info().resource_id;
                    if (heir.empty() || (id.starts_with(package) && !heir.starts_with(package)))
                        heir = id.empty() ? "（无）" : id;
                }
                if (!heir.empty())
                    line += "  同一文字的元素：id=" + heir;
            } catch (const DeviceError&) {
            }
        }
        std::printf("%s\n", line.c_str());
    }

    Device& device_;
    const WeChatScreens& screens_;
    std::map<Screen, bool> reached_;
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

} // namespace

int check_screens(Device& device, Clock& clock, const WeChatScreens& screens)
{
    StderrSink sink;
    RunContext run { sink, clock, 0, 0, {}, screens };
    // Long enough for a screen to come up after a tap; short enough that a missing element
    // does not hold the walk up for long.
    device.set_implicit_wait(5000ms);
    const BackToIndexLimits home_limits { 3, 10s, 20s, 1000ms };
    ScreenCheck check(device, screens);

    bool home = walk("打开微信首页", [&] {
        open_wechat(run, device, wechat_package);
        back_to_index(run, device, home_limits);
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
        if (walk("打开对话列表", [&] { tap(device, screens.chats_tab); }))
            check.check(Screen::chat_list, nullptr);
        if (walk("打开通讯录", [&] { tap(device, screens.contacts_tab); })) {
            check.check(Screen::contacts, &screens.new_friends_entry);
            if (walk("打开新的朋友", [&] { tap(device, screens.new_friends_entry); })) {
                check.check(Screen::new_friends, &screens.up_indicator_button);
                walk("回到微信首页", [&] { back_to_index(run, device, home_limits); });
            }
        }
        if (walk("打开发现", [&] { tap(device, screens.discover_tab); })) {
            check.check(Screen::discover, &screens.moments_entry);
            if (walk("打开朋友圈", [&] { tap(device, screens.moments_entry); })) {
                check.check(Screen::moments, &screens.moments_back);
                walk("回到微信首页", [&] { back_to_index(run, device, home_limits); });
            }
        }
    }
    check.report_unreached();
    return home && check.missing() == 0 ? 0 : 1;
}

} // namespace tolvane::cli
