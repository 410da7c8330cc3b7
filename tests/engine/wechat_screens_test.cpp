#include "engine/wechat_screens.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace tolvane {
namespace {

TEST(WeChatScreens, EveryElementIsFoundByItsUniqueName)
{
    const WeChatScreens& screens = wechat_screens();
    std::set<std::string> names;
    for (const ScreenElement* element : screen_elements(screens)) {
        ASSERT_FALSE(element->name.empty());
        EXPECT_TRUE(names.insert(element->name).second) << element->name;
        EXPECT_EQ(find_screen_element(screens, element->name), element);
        // Every element can be asked for in its own form.
        if (element->form == QueryForm::selector) {
            EXPECT_NO_THROW(element->selector()) << element->name;
        }
        EXPECT_FALSE(element->query().expression().empty()) << element->name;
    }
    EXPECT_EQ(find_screen_element(screens, "no_such_element"), nullptr);
    EXPECT_EQ(&screens.unread_badge, find_screen_element(screens, "unread_badge"));
}

TEST(WeChatScreens, QueriesAndSelectorsTheDeviceIsAskedFor)
{
    const WeChatScreens& screens = wechat_screens();
    const std::pair<const ScreenElement*, const char*> queries[] = {
        { &screens.unread_badge, R"(//*[@resource-id="com.tencent.mm:id/o_u"])" },
        { &screens.chat_back, R"(//*[@resource-id="com.tencent.mm:id/cob"]/android.widget.LinearLayout[1])" },
        { &screens.more_button, R"(//*[@content-desc="更多功能按钮，已折叠"])" },
        { &screens.search_field, "//*[@text=\"搜索\xE2\x80\xA6\"]" },
        { &screens.home_marker, R"(//*[@resource-id="com.tencent.mm:id/icon_tv"][@text="我"])" },
        { &screens.gallery_refresh,
            "//android.widget.ListView/android.widget.LinearLayout[3]/android.widget.LinearLayout[1]/"
            "android.widget.RelativeLayout[1]" },
    };
    for (const auto& [element, expression] : queries)
        EXPECT_EQ(element->query().expression(), expression) << element->name;

    EXPECT_EQ(screens.home_marker.selector().kind(), Selector::Kind::resource_id_and_text);
    EXPECT_EQ(screens.moments_entry.selector().resource_id(), "android:id/title");
    EXPECT_EQ(screens.feed_loading.selector().kind(), Selector::Kind::text);
    EXPECT_EQ(screens.gallery_menu.selector().kind(), Selector::Kind::description);
    EXPECT_THROW(screens.chat_back.selector(), std::logic_error);
    EXPECT_THROW(screens.gallery_refresh.selector(), std::logic_error);
}

TEST(WeChatScreens, ACopyWithAnotherIdAsksForThatId)
{
    WeChatScreens changed = wechat_screens();
    for (ScreenElement* element : screen_elements(changed)) {
        if (element->name == "unread_badge")
            element->id = wechat_id("badge2");
    }
    EXPECT_EQ(changed.unread_badge.query().expression(), R"(//*[@resource-id="com.tencent.mm:id/badge2"])");
    EXPECT_EQ(wechat_screens().unread_badge.id, "com.tencent.mm:id/o_u");
}

} // namespace
} // namespace tolvane
