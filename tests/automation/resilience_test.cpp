// The service loop against the simulated phone in-process when the screen misbehaves:
// pop-ups in front of WeChat, looks that time out, WeChat off its home screen.
#include "engine/navigation.h"
#include "engine/service_loop.h"
#include "scene.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using test::Scene;

// The phone as that Android, with a reply table of one rule.
test::SceneOptions one_rule(int sdk = 23)
{
    return { .sdk = sdk, .rules = { { "价格", "价格表：😀 a'; rm -rf /sdcard #" } } };
}

const RunParameters auto_reply_only { .auto_reply = true };

using Texts = std::vector<std::string>;

} // namespace

TEST(Resilience, PopUpInFrontOfTheHomeScreenIsClosedAndTheCycleServes)
{
    struct Case {
        int sdk;
        std::string popup, name;
    } cases[] = {
        { 23, "update", "微信版本更新提示" },
        { 23, "anr", "应用无响应" },
        { 28, "anr", "应用无响应" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup + " on SDK " + std::to_string(c.sdk));
        Scene s(one_rule(c.sdk));
        s.on_home();
        s.phone.add_message("张伟", "价格");
        s.phone.with_faults([&](phonesim::Faults& f) { f.popup = c.popup; });
        s.clock.advance(std::chrono::seconds(1)); // the last look is old
        ASSERT_FALSE(s.at_home());
        s.cycle(auto_reply_only);
        EXPECT_EQ(s.sink.count("关闭弹窗：" + c.name), 1);
        EXPECT_EQ(s.sent(), Texts { "张伟:价格表：😀 a'; rm -rf /sdcard #" });
        // "等待" keeps WeChat: it was not killed and started again.
        EXPECT_EQ(s.sink.count("微信已启动.."), 0);
        EXPECT_TRUE(s.at_home());
    }
}

TEST(Resilience, PopUpOverAnInnerScreenIsClosedOnTheWayHome)
{
    Scene s(one_rule());
    s.on_home();
    s.device->tap(s.run.wechat.contacts_tab.query());
    s.phone.with_faults([](phonesim::Faults& f) { f.popup = "update"; });
    back_to_index(s.run, *s.device);
    EXPECT_TRUE(s.at_home());
    EXPECT_EQ(s.sink.lines, Texts { "关闭弹窗：微信版本更新提示" });
}

TEST(Resilience, FailedLooksAtTheMarkerTestSkipThatCheckAndServingGoesOn)
{
    Scene s(one_rule());
    s.on_home();
    s.phone.add_message("张伟", "价格");
    // Three looks time out: both marker tests of the first cycle, the first of the next.
    s.backend->failing_looks = 3;
    s.cycle(auto_reply_only);
    EXPECT_TRUE(s.sent().empty());
    EXPECT_EQ(s.sink.lines, Texts { "屏幕读取超时，本轮跳过该检查" });
    s.cycle(auto_reply_only);
    s.cycle(auto_reply_only);
    EXPECT_EQ(s.sent(), Texts { "张伟:价格表：😀 a'; rm -rf /sdcard #" });
    EXPECT_EQ(s.sink.count("屏幕读取超时，本轮跳过该检查"), 2);
    // Busy cycles are no sign of WeChat off its home screen.
    EXPECT_EQ(s.state.cycles_without_markers, 0);
    // The upkeep: once at each cycle's start, once after each pass.
    EXPECT_EQ(s.backend->upkeeps, 4);
}

TEST(Resilience, ThreeCyclesWithoutEitherMarkerBringWeChatHome)
{
    Scene s(one_rule());
    s.on_home();
    s.phone.add_message("张伟", "价格");
    s.device->press_home(); // the launcher in front
    s.cycle(auto_reply_only);
    s.cycle(auto_reply_only);
    EXPECT_EQ(s.state.cycles_without_markers, 2);
    EXPECT_TRUE(s.sink.lines.empty());
    s.cycle(auto_reply_only);
    EXPECT_EQ(s.sink.lines, (Texts { "连续 3 轮未见微信首页，返回首页...", "微信已启动.." }));
    EXPECT_TRUE(s.at_home());
    s.cycle(auto_reply_only);
    EXPECT_EQ(s.sent(), Texts { "张伟:价格表：😀 a'; rm -rf /sdcard #" });
}

TEST(Resilience, AnUnreadableScreenIsNeverAnsweredWithBack)
{
    Scene s(one_rule());
    s.on_home();
    // A screen that cannot be read for a while (an automation server lost while the shell's
    // dumps are refused): walks are spaced out, the upkeep runs, no key is pressed.
    s.backend->failing_looks = 60;
    s.clock.advance(std::chrono::seconds(1)); // the last look is old
    back_to_index(s.run, *s.device);
    EXPECT_TRUE(s.at_home());
    EXPECT_TRUE(s.backend->keys.empty());
    EXPECT_GE(s.backend->upkeeps, 1);
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_FALSE(s.clock.pauses().empty());
}
