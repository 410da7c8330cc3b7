// The service loop against the simulated phone in-process when the screen misbehaves:
// pop-ups in front of WeChat, looks that time out, WeChat off its home screen.
#include "engine/navigation.h"
#include "engine/service_loop.h"
#include "phone_backend.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct Lines final : MessageSink {
    std::vector<std::string> lines;
    void update_view(const Message& message) override
    {
        if (auto* text = std::get_if<std::string>(&message))
            lines.push_back(*text);
        else if (auto* number = std::get_if<std::int64_t>(&message))
            lines.push_back(std::to_string(*number));
    }
    void update_important_view(const Message& message) override { update_view(message); }
    void print(const std::string&) override { }
    long count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
};

// The phone's backend with looks that fail on demand, counting the handle's upkeep.
class BusyBackend final : public DeviceBackend {
public:
    explicit BusyBackend(phonesim::Phone& phone)
        : inner_(phone)
    {
    }
    std::string name() const override { return inner_.name(); }
    std::string dump_hierarchy() override
    {
        if (failing_looks > 0) {
            --failing_looks;
            throw LookFailed("读取屏幕超时：Timed out after 10000 milliseconds waiting for root AccessibilityNodeInfo");
        }
        return inner_.dump_hierarchy();
    }
    void tap(int x, int y) override { inner_.tap(x, y); }
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds d) override
    {
        inner_.swipe(x1, y1, x2, y2, d);
    }
    void type_text(const std::string& text) override { inner_.type_text(text); }
    void press_key(int keycode) override
    {
        keys.push_back(keycode);
        inner_.press_key(keycode);
    }
    std::optional<std::string> current_package() override { return inner_.current_package(); }
    void start_app(const std::string& package) override { inner_.start_app(package); }
    ScreenSize screen_size() override { return inner_.screen_size(); }
    Record device_info() override { return inner_.device_info(); }
    void between_passes() override { ++upkeeps; }

    int failing_looks = 0;
    int upkeeps = 0;
    std::vector<int> keys;

private:
    test::PhoneBackend inner_;
};

struct Scene {
    test::TestClock clock;
    phonesim::Phone phone;
    BusyBackend* backend = nullptr;
    std::unique_ptr<Device> device;
    Lines sink;
    test::TempDir dir;
    RunContext run { sink, clock, 720, 1280, dir / "自动回复配置.xlsx" };
    CycleState state;

    explicit Scene(int sdk = 23)
        : phone(clock, options(sdk))
    {
        auto b = std::make_unique<BusyBackend>(phone);
        backend = b.get();
        device = std::make_unique<Device>(std::move(b), clock);
        device->set_implicit_wait(std::chrono::seconds(20));
        test::write_workbook(run.workbook, { { "价格", "价格表：😀 a'; rm -rf /sdcard #" } });
        open_wechat(run, *device, wechat_package);
        back_to_index(run, *device);
        sink.lines.clear();
    }
    static phonesim::PhoneOptions options(int sdk)
    {
        phonesim::PhoneOptions o;
        o.sdk = sdk;
        return o;
    }
    void cycle(ServiceSwitches switches = { true, false, false }) { run_cycle(run, *device, switches, state); }
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& item : phone.sent())
            out.push_back(item.chat + ":" + item.value);
        return out;
    }
    bool on_home() { return device->is_present(run.wechat.home_marker.selector()); }
};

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
        Scene s(c.sdk);
        s.phone.add_message("张伟", "价格");
        s.phone.with_faults([&](phonesim::Faults& f) { f.popup = c.popup; });
        s.clock.advance(std::chrono::seconds(1)); // the last look is old
        ASSERT_FALSE(s.on_home());
        s.cycle();
        EXPECT_EQ(s.sink.count("关闭弹窗：" + c.name), 1);
        EXPECT_EQ(s.sent(), Texts { "张伟:价格表：😀 a'; rm -rf /sdcard #" });
        // "等待" keeps WeChat: it was not killed and started again.
        EXPECT_EQ(s.sink.count("微信已启动.."), 0);
        EXPECT_TRUE(s.on_home());
    }
}

TEST(Resilience, PopUpOverAnInnerScreenIsClosedOnTheWayHome)
{
    Scene s;
    s.device->tap(s.run.wechat.contacts_tab.query());
    s.phone.with_faults([](phonesim::Faults& f) { f.popup = "update"; });
    back_to_index(s.run, *s.device);
    EXPECT_TRUE(s.on_home());
    EXPECT_EQ(s.sink.lines, Texts { "关闭弹窗：微信版本更新提示" });
}

TEST(Resilience, FailedLooksAtTheMarkerTestSkipThatCheckAndServingGoesOn)
{
    Scene s;
    s.phone.add_message("张伟", "价格");
    // Three looks time out: both marker tests of the first cycle, the first of the next.
    s.backend->failing_looks = 3;
    s.cycle();
    EXPECT_TRUE(s.sent().empty());
    EXPECT_EQ(s.sink.lines, Texts { "屏幕读取超时，本轮跳过该检查" });
    s.cycle();
    s.cycle();
    EXPECT_EQ(s.sent(), Texts { "张伟:价格表：😀 a'; rm -rf /sdcard #" });
    EXPECT_EQ(s.sink.count("屏幕读取超时，本轮跳过该检查"), 2);
    // Busy cycles are no sign of WeChat off its home screen.
    EXPECT_EQ(s.state.cycles_without_markers, 0);
    // The upkeep: once at each cycle's start, once after each pass.
    EXPECT_EQ(s.backend->upkeeps, 4);
}

TEST(Resilience, ThreeCyclesWithoutEitherMarkerBringWeChatHome)
{
    Scene s;
    s.phone.add_message("张伟", "价格");
    s.device->press_home(); // the launcher in front
    s.cycle();
    s.cycle();
    EXPECT_EQ(s.state.cycles_without_markers, 2);
    EXPECT_TRUE(s.sink.lines.empty());
    s.cycle();
    EXPECT_EQ(s.sink.lines, (Texts { "连续 3 轮未见微信首页，返回首页...", "微信已启动.." }));
    EXPECT_TRUE(s.on_home());
    s.cycle();
    EXPECT_EQ(s.sent(), Texts { "张伟:价格表：😀 a'; rm -rf /sdcard #" });
}

TEST(Resilience, AnUnreadableScreenIsNeverAnsweredWithBack)
{
    Scene s;
    // A screen that cannot be read for a while (an automation server lost while the shell's
    // dumps are refused): walks are spaced out, the upkeep runs, no key is pressed.
    s.backend->failing_looks = 60;
    s.clock.advance(std::chrono::seconds(1)); // the last look is old
    back_to_index(s.run, *s.device);
    EXPECT_TRUE(s.on_home());
    EXPECT_TRUE(s.backend->keys.empty());
    EXPECT_GE(s.backend->upkeeps, 1);
    EXPECT_TRUE(s.sink.lines.empty());
    EXPECT_FALSE(s.clock.pauses().empty());
}
