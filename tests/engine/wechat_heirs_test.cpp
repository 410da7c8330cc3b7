// The heir rule on one look's elements: only a unique element with the mark, an id of the
// same app and on the element's own screen is an heir.
#include "engine/wechat_heirs.h"
#include "test_clock.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

ElementInfo shown(const char* widget, const std::string& id, const char* text = "", const char* description = "")
{
    ElementInfo info;
    info.class_name = widget;
    info.resource_id = id;
    info.text = text;
    info.content_desc = description;
    return info;
}

constexpr const char* tv = "android.widget.TextView";

// The home screen after an update that renamed the tab labels.
std::vector<ElementInfo> home_with(std::vector<ElementInfo> more)
{
    std::vector<ElementInfo> screen { shown("android.widget.RelativeLayout", wechat_id("osw")),
        shown(tv, "android:id/text1", "微信"), shown("android.widget.LinearLayout", wechat_id("d2h")) };
    screen.insert(screen.end(), more.begin(), more.end());
    return screen;
}

struct Case {
    const char* what;
    const char* element;
    std::vector<ElementInfo> screen;
    HeirFinding finding;
    std::string id;
};

TEST(HeirRule, OnlyAUniqueMarkedElementOfTheSameAppOnItsScreen)
{
    const WeChatScreens& table = wechat_screens();
    const Case cases[] = {
        { "the renamed label", "home_marker", home_with({ shown(tv, wechat_id("x1"), "我") }), HeirFinding::found,
            wechat_id("x1") },
        // The title bar says "微信" too, but under Android's id: not WeChat's.
        { "another app's id", "chats_tab", home_with({}), HeirFinding::none, {} },
        { "two alike", "home_marker", home_with({ shown(tv, wechat_id("x1"), "我"), shown(tv, wechat_id("x2"), "我") }),
            HeirFinding::several, {} },
        { "another class", "home_marker", home_with({ shown("android.widget.Button", wechat_id("x1"), "我") }),
            HeirFinding::none, {} },
        { "an id the table knows", "chats_tab", home_with({ shown(tv, wechat_id("kbq"), "微信") }), HeirFinding::none,
            {} },
        { "not on its screen", "home_marker", { shown(tv, wechat_id("x1"), "我") }, HeirFinding::off_screen, {} },
        { "nothing to recognise", "home_title_bar", home_with({}), HeirFinding::no_mark, {} },
        { "the only input field", "input_field",
            { shown(tv, wechat_id("obn"), "张伟"), shown("android.widget.EditText", wechat_id("o4r")) },
            HeirFinding::found, wechat_id("o4r") },
        { "a back control by its description", "album_back",
            { shown("android.widget.Button", wechat_id("kaq"), "发送"),
                shown("android.widget.LinearLayout", wechat_id("b5j"), "", "返回") },
            HeirFinding::found, wechat_id("b5j") },
    };
    for (const Case& c : cases) {
        const ScreenElement* element = find_screen_element(table, c.element);
        ASSERT_NE(element, nullptr) << c.element;
        const HeirSearch heir = find_heir(table, *element, c.screen);
        EXPECT_EQ(heir.finding, c.finding) << c.what;
        EXPECT_EQ(heir.id, c.id) << c.what;
    }
}

TEST(HeirRule, ARunTriesAnElementOnceOnItsScreen)
{
    struct Sink final : MessageSink {
        std::vector<std::string> lines;
        void update_view(const Message&) override { }
        void update_important_view(const Message& m) override { lines.push_back(std::get<std::string>(m)); }
        void print(const std::string&) override { }
    } sink;
    const WeChatScreens& table = wechat_screens();
    test::TestClock clock;
    IdHealer healer(sink, clock, table);
    const std::string asked = table.home_marker.selector().describe();
    const auto off_home = [] { return std::vector<ElementInfo> { shown(tv, wechat_id("x1"), "我") }; };
    const auto two = [] { return home_with({ shown(tv, wechat_id("x1"), "我"), shown(tv, wechat_id("x2"), "我") }); };
    const auto one = [] { return home_with({ shown(tv, wechat_id("x1"), "我") }); };
    // Off its screen nothing is decided; on it, two candidates end the tries of this run.
    EXPECT_FALSE(healer.repair(asked, false, off_home));
    EXPECT_FALSE(healer.repair(asked, false, two));
    EXPECT_FALSE(healer.repair(asked, false, one));
    EXPECT_TRUE(sink.lines.empty());

    IdHealer next_run(sink, clock, table);
    const auto rename = next_run.repair(asked, false, one);
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->old_id, wechat_id("icon_tv"));
    EXPECT_EQ(rename->new_id, wechat_id("x1"));
    EXPECT_FALSE(next_run.repair(asked, false, one));
    EXPECT_EQ(sink.lines,
        std::vector<std::string> { "元素 id 已变：home_marker icon_tv → x1，本次运行已改用新 id；"
                                   "`tolvane-cli device check --fix` 可写入 wechat_ids.ini" });
    // Whatever else is asked for is not the healer's.
    EXPECT_FALSE(next_run.repair("//*[@text=\"相册\"]", true, one));
}

TEST(HeirRule, AnElementLeftMissingIsHintedOnceAnHour)
{
    struct Sink final : MessageSink {
        std::vector<std::string> lines;
        void update_view(const Message&) override { }
        void update_important_view(const Message& m) override { lines.push_back(std::get<std::string>(m)); }
        void print(const std::string&) override { }
    } sink;
    test::TestClock clock;
    const WeChatScreens& table = wechat_screens();
    IdHealer healer(sink, clock, table);
    const auto chat_list = [] { return std::vector<ElementInfo> { shown(tv, wechat_id("kbq"), "张伟") }; };
    const std::string hint = "微信界面可能已更新：home_title_bar 找不到，请运行 tolvane-cli device check 并按提示修改 "
                             "config/wechat_ids.ini";
    const std::string asked = table.home_title_bar.selector().describe();
    // A presence test that finds nothing says nothing; a wait that ran out does, once an hour.
    healer.repair(table.home_title_bar.selector().describe(), false, chat_list);
    for (int i = 0; i < 150; ++i) { // 75 minutes
        healer.repair(asked, true,
            [] { return std::vector<ElementInfo> { shown("android.widget.LinearLayout", wechat_id("d2h")) }; });
        clock.advance(std::chrono::seconds(30));
    }
    EXPECT_EQ(sink.lines, (std::vector<std::string> { hint, hint }));
    // An element shown only at times (no unread chat) is no sign of an update.
    healer.repair(table.unread_badge.query().expression(), true, chat_list);
    EXPECT_EQ(sink.lines.size(), 2u);
}

} // namespace
} // namespace tolvane
