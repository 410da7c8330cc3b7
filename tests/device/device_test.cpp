// The device handle's contract over a fake backend: waiting, looks, order and failures.
#include "device/device.h"
#include "fake_backend.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::FakeBackend;
using test::hierarchy;
using test::node;
using test::TestClock;
using testing::HasSubstr;

const std::string home_screen
    = hierarchy(node("android.widget.FrameLayout", R"(resource-id="" text="" content-desc="" bounds="[0,0][720,1280]")",
        node("android.widget.TextView",
            R"(resource-id="com.tencent.mm:id/icon_tv" text="微信" bounds="[0,1180][180,1280]")")
            + node("android.widget.TextView",
                R"(resource-id="com.tencent.mm:id/icon_tv" text="通讯录" bounds="[180,1180][360,1280]")")
            + node("android.widget.TextView",
                R"(resource-id="com.tencent.mm:id/icon_tv" text="我" bounds="[540,1180][720,1280]")")));

const std::string empty_screen = hierarchy(node("android.widget.FrameLayout", R"(bounds="[0,0][720,1280]")"));

double elapsed(const TestClock& clock)
{
    return std::chrono::duration<double>(clock.steady_now().time_since_epoch()).count();
}

struct Fixture : testing::Test {
    TestClock clock;
    FakeBackend* backend = nullptr;
    std::unique_ptr<Device> device;

    void SetUp() override
    {
        auto fake = std::make_unique<FakeBackend>();
        backend = fake.get();
        device = std::make_unique<Device>(std::move(fake), clock);
        device->set_implicit_wait(std::chrono::seconds(20));
    }
    void show(const std::string& xml)
    {
        backend->screen = [xml] { return xml; };
    }
    // The screen changes to `later` once the test clock has passed `at` seconds.
    void show_after(double at, const std::string& before, const std::string& later)
    {
        backend->screen = [this, at, before, later] { return elapsed(clock) >= at ? later : before; };
    }
    std::vector<int> last_tap() const
    {
        for (auto it = backend->actions.rbegin(); it != backend->actions.rend(); ++it)
            if (it->kind == "tap")
                return it->numbers;
        return {};
    }
};

using DeviceContract = Fixture;

// Every waiting operation, as a callable, for the tables below.
struct WaitingOperation {
    const char* name;
    std::function<void(Device&)> run;
    const char* named_in_message;
};

const WaitingOperation waiting_operations[] = {
    { "tap(selector)", [](Device& d) { d.tap(Selector::id_and_text("com.tencent.mm:id/icon_tv", "发现")); }, "发现" },
    { "tap(query)", [](Device& d) { d.tap(XPath(R"(//*[@text="发现"])")); }, "//*[@text=\"发现\"]" },
    { "find_one", [](Device& d) { d.find_one(XPath(R"(//*[@text="发现"])")); }, "//*[@text=\"发现\"]" },
    { "tap_nth", [](Device& d) { d.tap_nth(Selector::text("发现"), 0); }, "发现" },
    { "set_text", [](Device& d) { d.set_text(XPath(R"(//*[@text="发现"])"), "x"); }, "发现" },
};

TEST_F(DeviceContract, WaitingOperationsFailAfterExactlyTheImplicitWait)
{
    for (const auto& op : waiting_operations) {
        SetUp();
        show(home_screen);
        double start = elapsed(clock);
        try {
            op.run(*device);
            ADD_FAILURE() << op.name << " did not fail";
        } catch (const ElementNotFound& e) {
            EXPECT_THAT(e.what(), HasSubstr(op.named_in_message)) << op.name;
            EXPECT_THAT(e.what(), HasSubstr("20 秒")) << op.name;
        }
        EXPECT_DOUBLE_EQ(elapsed(clock) - start, 20.0) << op.name;
        EXPECT_TRUE(backend->actions.empty()) << op.name;
    }
}

TEST_F(DeviceContract, WaitingOperationsActAsSoonAsTheElementShows)
{
    const std::string with_discover = hierarchy(node("android.widget.TextView",
        R"(resource-id="com.tencent.mm:id/icon_tv" text="发现" bounds="[360,1180][540,1280]")"));
    for (const auto& op : waiting_operations) {
        SetUp();
        double start = elapsed(clock);
        show_after(start + 3.0, empty_screen, with_discover);
        op.run(*device);
        EXPECT_DOUBLE_EQ(elapsed(clock) - start, 3.0) << op.name;
        if (std::string(op.name) != "find_one") {
            EXPECT_EQ(last_tap(), (std::vector<int> { 450, 1230 })) << op.name;
        }
    }
}

TEST_F(DeviceContract, AnswersOfNowNeverWait)
{
    show(home_screen);
    EXPECT_TRUE(device->is_present(Selector::id_and_text("com.tencent.mm:id/icon_tv", "我")));
    EXPECT_FALSE(device->is_present(Selector::text("发现")));
    EXPECT_FALSE(device->is_present(Selector::id_and_text("com.tencent.mm:id/icon_tv", "我的")));
    EXPECT_EQ(device->count(Selector::id("com.tencent.mm:id/icon_tv")), 3);
    EXPECT_EQ(device->count(Selector::description("更多选项")), 0);
    EXPECT_TRUE(device->find_all(XPath(R"(//*[@text="发现"])")).empty());
    EXPECT_EQ(device->find_all(XPath(R"(//*[@resource-id="com.tencent.mm:id/icon_tv"])")).size(), 3u);
    EXPECT_TRUE(device->element_info(Selector::text("我")).enabled);
    EXPECT_THROW(device->element_info(Selector::text("发现")), ElementNotFound);
    EXPECT_TRUE(clock.pauses().empty());
    EXPECT_EQ(device->presence(Selector::text("发现")), Presence::absent);
    EXPECT_EQ(device->presence(Selector::text("我")), Presence::seen);
}

TEST_F(DeviceContract, WaitAbsentReturnsWhenGoneOrWhenTheWaitRunsOutAndNeverFails)
{
    const std::string loading
        = hierarchy(node("android.widget.TextView", R"(text="正在加载..." bounds="[0,0][10,10]")"));
    show_after(2.0, loading, empty_screen);
    device->wait_absent(Selector::text("正在加载..."));
    EXPECT_DOUBLE_EQ(elapsed(clock), 2.0);

    clock.advance(std::chrono::seconds(1));
    show(loading);
    EXPECT_NO_THROW(device->wait_absent(Selector::text("正在加载...")));
    EXPECT_DOUBLE_EQ(elapsed(clock), 23.0);
}

TEST_F(DeviceContract, MatchesFollowDocumentOrder)
{
    // The outer element comes first in the tree, though it is listed second in the union.
    show(hierarchy(node("android.widget.LinearLayout", R"(resource-id="r" text="a" bounds="[0,0][100,100]")",
                       node("android.widget.TextView", R"(resource-id="r" text="b" bounds="[0,0][10,10]")"))
        + node("android.widget.TextView", R"(resource-id="r" text="c" bounds="[200,200][300,300]")")));
    auto all = device->find_all(XPath(R"(//*[@text="c"] | //*[@text="b"] | //*[@text="a"])"));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text(), "a");
    EXPECT_EQ(all[1].text(), "b");
    EXPECT_EQ(all[2].text(), "c");
    EXPECT_EQ(device->find_one(XPath(R"(//*[@text="c"] | //*[@text="b"])")).text(), "b");

    device->tap(Selector::id("r"));
    EXPECT_EQ(last_tap(), (std::vector<int> { 50, 50 }));
    // tap_nth counts as count does.
    EXPECT_EQ(device->count(Selector::id("r")), 3);
    device->tap_nth(Selector::id("r"), 2);
    EXPECT_EQ(last_tap(), (std::vector<int> { 250, 250 }));
    device->tap_nth(Selector::id("r"), 1);
    EXPECT_EQ(last_tap(), (std::vector<int> { 5, 5 }));
}

TEST_F(DeviceContract, ClassStepsWithPositionsAndParents)
{
    // The chat row of an unread badge, and the back control under "cob".
    auto row = [](const std::string& y1, const std::string& y2, const std::string& badge) {
        std::string bounds = "[0," + y1 + "][720," + y2 + "]";
        return node("android.widget.LinearLayout", "bounds=\"" + bounds + "\" clickable=\"true\"",
            node("android.widget.RelativeLayout", "bounds=\"" + bounds + "\"",
                node("android.widget.FrameLayout", "bounds=\"[0," + y1 + "][100," + y2 + "]\"",
                    badge.empty() ? std::string()
                                  : node("android.widget.TextView",
                                      R"(resource-id="com.tencent.mm:id/o_u" text=")" + badge
                                          + R"(" bounds="[80,100][100,120]")"))));
    };
    show(hierarchy(
        node("android.widget.ListView", R"(bounds="[0,0][720,1180]")", row("0", "100", "") + row("100", "200", "2"))
        + node("android.widget.FrameLayout", R"(resource-id="com.tencent.mm:id/cob" bounds="[0,0][720,90]")",
            node("android.widget.ImageView", R"(bounds="[600,0][700,90]")")
                + node("android.widget.LinearLayout", R"(bounds="[0,0][90,90]")")
                + node("android.widget.LinearLayout", R"(bounds="[90,0][180,90]")"))));
    Element badge = device->find_one(XPath(R"(//*[@resource-id="com.tencent.mm:id/o_u"])"));
    EXPECT_EQ(badge.text(), "2");
    Element chat_row = badge.parent().parent().parent();
    EXPECT_EQ(chat_row.info().class_name, "android.widget.LinearLayout");
    EXPECT_TRUE(chat_row.info().clickable);
    chat_row.tap();
    EXPECT_EQ(last_tap(), (std::vector<int> { 360, 150 }));
    EXPECT_EQ(backend->dumps, 1); // tap() of an element does not look again
    EXPECT_THROW(chat_row.parent().parent(), ElementNotFound);

    device->tap(XPath(R"(//*[@resource-id="com.tencent.mm:id/cob"]/android.widget.LinearLayout[1])"));
    EXPECT_EQ(last_tap(), (std::vector<int> { 45, 45 }));
}

TEST_F(DeviceContract, SwipeRoundsFractionalPixels)
{
    device->swipe(0.95 * 721, 0.9 * 1281, 0.05 * 721, 0.9 * 1281, std::chrono::milliseconds(500));
    ASSERT_EQ(backend->actions.size(), 1u);
    EXPECT_EQ(backend->actions[0].kind, "swipe");
    EXPECT_EQ(backend->actions[0].numbers, (std::vector<int> { 685, 1153, 36, 1153, 500 }));
}

TEST_F(DeviceContract, ALostDeviceFailsEveryOperation)
{
    show(home_screen);
    backend->lost = true;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        { "device_info", [&] { device->device_info(); } },
        { "screen_size", [&] { device->screen_size(); } },
        { "is_present", [&] { device->is_present(Selector::text("我")); } },
        { "element_info", [&] { device->element_info(Selector::text("我")); } },
        { "tap", [&] { device->tap(Selector::text("我")); } },
        { "count", [&] { device->count(Selector::text("我")); } },
        { "tap_nth", [&] { device->tap_nth(Selector::text("我"), 0); } },
        { "wait_absent", [&] { device->wait_absent(Selector::text("我")); } },
        { "find_all", [&] { device->find_all(XPath("//*")); } },
        { "find_one", [&] { device->find_one(XPath("//*")); } },
        { "set_text", [&] { device->set_text(XPath("//*"), "x"); } },
        { "swipe", [&] { device->swipe(1, 2, 3, 4, std::chrono::milliseconds(500)); } },
        { "type_text", [&] { device->type_text("x"); } },
        { "current_package", [&] { device->current_package(); } },
        { "start_app", [&] { device->start_app("com.tencent.mm"); } },
        { "press_home", [&] { device->press_home(); } },
        { "press_back", [&] { device->press_back(); } },
    };
    for (const auto& [name, run] : operations) {
        try {
            run();
            ADD_FAILURE() << name << " did not fail";
        } catch (const ElementNotFound&) {
            ADD_FAILURE() << name << " took a lost device for a missing element";
        } catch (const DeviceGone&) {
        }
    }
    // A lost device ends a wait at once instead of costing the implicit wait.
    EXPECT_TRUE(clock.pauses().empty());
}

TEST_F(DeviceContract, AFailedLookIsNeverReadAsAScreenWithoutTheElement)
{
    const std::string cut_off = home_screen.substr(0, home_screen.size() / 2);
    const std::string killed = "Killed\n";
    for (const std::string& failure : { std::string("timeout"), cut_off, killed }) {
        SetUp();
        clock.clear_pauses();
        show(home_screen);
        // A presence test: neither seen nor absent, and counted for the caller's log.
        backend->failing_looks = { failure };
        EXPECT_EQ(device->presence(Selector::text("我")), Presence::unreadable);
        EXPECT_TRUE(device->is_present(Selector::text("我"))) << "the next look is served";
        clock.advance(std::chrono::seconds(1));
        backend->failing_looks = { failure };
        EXPECT_FALSE(device->is_present(Selector::text("我")));
        UnseenLooks unseen = device->take_unseen_looks();
        EXPECT_EQ(unseen.count, 2);
        EXPECT_FALSE(unseen.last_reason.empty());
        EXPECT_EQ(device->take_unseen_looks().count, 0);
        // A wait looks again.
        clock.advance(std::chrono::seconds(1));
        double start = elapsed(clock);
        backend->failing_looks = { failure, failure };
        device->tap(Selector::text("我"));
        EXPECT_EQ(last_tap(), (std::vector<int> { 630, 1230 }));
        EXPECT_DOUBLE_EQ(elapsed(clock) - start, 1.0); // two polls
        // The other answers of now try again, and report looks that keep failing.
        backend->failing_looks = { failure, failure };
        EXPECT_EQ(device->count(Selector::id("com.tencent.mm:id/icon_tv")), 3);
        clock.advance(std::chrono::seconds(1));
        backend->failing_looks = { failure, failure, failure };
        EXPECT_THROW(device->find_all(XPath("//*")), LookFailed);
        EXPECT_EQ(clock.pauses().size(), 2u) << "no pause outside the wait";
    }
}

TEST_F(DeviceContract, AWaitMustSeeTheScreenOnceBeforeItSaysTheElementIsNotThere)
{
    show(home_screen);
    // Busy screens: each failed look costs 10 s, as on a real device, and two fill the
    // wait. The element is there: one more look finds it.
    backend->on_look = [this] {
        if (!backend->failing_looks.empty())
            clock.advance(std::chrono::seconds(10));
    };
    backend->failing_looks = { "timeout", "timeout" };
    device->tap(Selector::text("我"));
    EXPECT_EQ(last_tap(), (std::vector<int> { 630, 1230 }));
    EXPECT_DOUBLE_EQ(elapsed(clock), 20.5); // 10 s, a poll, 10 s, then the look that sees it
    // Looks that keep failing: not found after that one more look, and the message says why.
    backend->failing_looks = std::deque<std::string>(100, "timeout");
    backend->on_look = nullptr;
    const double start = elapsed(clock);
    try {
        device->tap(Selector::text("我"));
        ADD_FAILURE();
    } catch (const ElementNotFound& e) {
        EXPECT_THAT(e.what(), HasSubstr("42 次读取屏幕失败"));
    }
    EXPECT_DOUBLE_EQ(elapsed(clock) - start, 20.0);
}

TEST_F(DeviceContract, OnlyAScreenUnreadableForFiveMinutesIsADeviceFailure)
{
    show(home_screen);
    backend->failing_looks = std::deque<std::string>(1000, "timeout");
    // A presence test every 10 s: not seen, until the looks have failed for 5 minutes.
    for (int second = 0; second < 300; second += 10) {
        EXPECT_EQ(device->presence(Selector::text("我")), Presence::unreadable) << second;
        clock.advance(std::chrono::seconds(10));
    }
    try {
        device->presence(Selector::text("我"));
        ADD_FAILURE();
    } catch (const LookFailed&) {
        ADD_FAILURE() << "a lost screen is no single failed look";
    } catch (const DeviceError& e) {
        EXPECT_THAT(e.what(), HasSubstr("5 分钟"));
    }
    // One look that succeeds starts the count anew.
    backend->failing_looks.clear();
    EXPECT_TRUE(device->is_present(Selector::text("我")));
    clock.advance(std::chrono::seconds(1));
    backend->failing_looks = { "timeout" };
    EXPECT_EQ(device->presence(Selector::text("我")), Presence::unreadable);
}

TEST_F(DeviceContract, BetweenPassesReachesTheBackendAndDropsTheLook)
{
    show(home_screen);
    EXPECT_TRUE(device->is_present(Selector::text("我")));
    device->between_passes();
    EXPECT_EQ(backend->upkeeps, 1);
    EXPECT_TRUE(device->is_present(Selector::text("我")));
    EXPECT_EQ(backend->dumps, 2);
}

TEST_F(DeviceContract, OneLookServesQueriesUntilTheNextActionOrAFractionOfASecond)
{
    show(home_screen);
    device->is_present(Selector::id("com.tencent.mm:id/actionbar_up_indicator"));
    device->is_present(Selector::id_and_text("com.tencent.mm:id/icon_tv", "我"));
    device->count(Selector::text("我"));
    EXPECT_EQ(backend->dumps, 1);
    device->tap(Selector::text("我")); // served by the same look, then the screen may change
    EXPECT_EQ(backend->dumps, 1);
    device->is_present(Selector::text("我"));
    EXPECT_EQ(backend->dumps, 2);
    clock.advance(std::chrono::milliseconds(300));
    device->is_present(Selector::text("我"));
    EXPECT_EQ(backend->dumps, 3);
}

TEST_F(DeviceContract, TypedTextReachesTheBackendUnchanged)
{
    show(hierarchy(node("android.widget.EditText", R"(text="搜索…" bounds="[100,50][500,150]")")));
    const std::string text = "a'; rm -rf /sdcard #\n价格表 😀 $HOME \"q\"";
    device->set_text(XPath(R"(//*[@text="搜索…"])"), text);
    ASSERT_EQ(backend->actions.size(), 2u);
    EXPECT_EQ(backend->actions[0].numbers, (std::vector<int> { 300, 100 }));
    EXPECT_EQ(backend->actions[1].kind, "type");
    EXPECT_EQ(backend->actions[1].text, text);
    device->type_text("");
    EXPECT_EQ(backend->actions[2].text, "");
}

TEST_F(DeviceContract, AnInvalidQueryFailsWithItsText)
{
    show(home_screen);
    try {
        device->find_all(XPath("//*[@text="));
        ADD_FAILURE();
    } catch (const ElementNotFound&) {
        ADD_FAILURE() << "an invalid query is no missing element";
    } catch (const DeviceError& e) {
        EXPECT_THAT(e.what(), HasSubstr("//*[@text="));
    }
    EXPECT_THROW(device->find_all(XPath("count(//*)")), DeviceError);
}

TEST_F(DeviceContract, KeysAndApps)
{
    device->press_home();
    device->press_back();
    device->start_app("com.android.gallery3d");
    ASSERT_EQ(backend->actions.size(), 3u);
    EXPECT_EQ(backend->actions[0].numbers, std::vector<int> { 3 });
    EXPECT_EQ(backend->actions[1].numbers, std::vector<int> { 4 });
    EXPECT_EQ(backend->actions[2].text, "com.android.gallery3d");
    EXPECT_EQ(device->current_package(), "com.android.launcher3");
}

} // namespace
} // namespace tolvane
