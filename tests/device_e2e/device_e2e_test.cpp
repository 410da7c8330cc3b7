// The device handle over both backends against the simulated phone through Debian's
// real adb server: the same contract at SDK 23 and SDK 28, typed text, the automation
// server's life cycle, failed looks and a device that goes away.
#include "adb_server.h"
#include "device/open_device.h"
#include "simulated_phone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::HasSubstr;

const Selector home_marker = Selector::id_and_text("com.tencent.mm:id/icon_tv", "我");
const Selector chats_tab = Selector::id_and_text("com.tencent.mm:id/icon_tv", "微信");
const XPath input_field(R"(//*[@resource-id="com.tencent.mm:id/o4q"])");

// The device's time runs 20 times as fast as the wall clock, like the phone's.
constexpr double time_scale = 20;

struct Backend {
    int sdk;
    bool server;
};

std::string name_of(const testing::TestParamInfo<Backend>& info)
{
    return std::string(info.param.server ? "UiAutomator2" : "Shell") + "Sdk" + std::to_string(info.param.sdk);
}

struct Session {
    test::AdbServer adb;
    SystemClock clock { time_scale };
    std::vector<std::string> log;
    std::unique_ptr<Device> open(bool server)
    {
        OpenOptions options;
        options.adb_port = adb.port();
        options.use_automation_server = server;
        options.log = [this](const std::string& line) { log.push_back(line); };
        auto device = open_device("127.0.0.1:7555", clock, options);
        device->set_implicit_wait(20);
        return device;
    }
    bool logged(const std::string& part) const
    {
        return std::any_of(
            log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

std::vector<std::string> phone_args(int sdk)
{
    return { "--sdk", std::to_string(sdk), "--time-scale", std::to_string(time_scale), "--app-start-seconds", "0" };
}

class BackendContract : public testing::TestWithParam<Backend> { };

TEST_P(BackendContract, OperationsOnWeChatsScreens)
{
    test::SimulatedPhone phone(phone_args(GetParam().sdk));
    Session session;
    auto device = session.open(GetParam().server);
    EXPECT_EQ(device->backend_name(), GetParam().server ? "UiAutomator2" : "shell");

    Record info = device->device_info();
    EXPECT_THAT(to_record_text(info), HasSubstr("'sdk': " + std::to_string(GetParam().sdk)));
    EXPECT_EQ(device->screen_size(), (ScreenSize { 720, 1280 }));

    device->start_app("com.tencent.mm");
    device->tap(chats_tab);
    EXPECT_EQ(device->current_package(), "com.tencent.mm");
    EXPECT_TRUE(device->is_present(home_marker));
    EXPECT_EQ(device->count(Selector::id("com.tencent.mm:id/icon_tv")), 4);
    EXPECT_EQ(device->element_info(chats_tab).class_name, "android.widget.TextView");
    auto names = device->find_all(XPath(R"(//*[@resource-id="com.tencent.mm:id/kbq"])"));
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0].text(), "文件传输助手");
    EXPECT_TRUE(device->find_all(XPath(R"(//*[@text="没有这个元素"])")).empty());
    EXPECT_FALSE(device->is_present(Selector::text("没有这个元素")));

    // Nothing matches: the wait runs out on the clock, then names the selector.
    auto start = session.clock.steady_now();
    try {
        device->tap(Selector::description("没有这个元素"));
        ADD_FAILURE();
    } catch (const ElementNotFound& e) {
        EXPECT_THAT(e.what(), HasSubstr("没有这个元素"));
    }
    EXPECT_GE(session.clock.steady_now() - start, std::chrono::seconds(20));

    // A chat: text typed into its field arrives as it stands, or the shell says it cannot.
    device->tap(Selector::text("张伟"));
    const std::string ascii = "a'; rm -rf /sdcard #";
    device->set_text(input_field, ascii);
    EXPECT_EQ(device->find_one(input_field).text(), ascii);
    const std::string chinese = "价格表 😀";
    if (GetParam().server) {
        device->set_text(input_field, chinese);
        EXPECT_EQ(device->find_one(input_field).text(), chinese);
        device->type_text("$HOME \"q\"\n二");
        EXPECT_EQ(device->find_one(input_field).text(), "$HOME \"q\"\n二");
    } else {
        try {
            device->set_text(input_field, chinese);
            ADD_FAILURE();
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), HasSubstr("无法输入"));
        }
        EXPECT_EQ(device->find_one(input_field).text(), ascii);
    }

    device->swipe(360, 1152.4, 360, 128.6, 0.5);
    device->press_back();
    device->tap(home_marker);
    device->press_home();
    EXPECT_EQ(device->current_package(), "com.android.launcher3");
}

INSTANTIATE_TEST_SUITE_P(BothBackends, BackendContract,
    testing::Values(Backend { 23, true }, Backend { 28, true }, Backend { 23, false }, Backend { 28, false }), name_of);

TEST(AutomationServer, InstalledOnceRestartedOnceThenTheShell)
{
    test::SimulatedPhone phone(phone_args(28));
    Session session;
    {
        auto first = session.open(true);
        EXPECT_TRUE(session.logged("正在安装自动化服务 10.6.6"));
    }
    session.log.clear();
    auto device = session.open(true);
    EXPECT_FALSE(session.logged("正在安装"));
    EXPECT_TRUE(session.logged("自动化服务已启动"));
    device->start_app("com.tencent.mm");
    device->tap(chats_tab);

    ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "fault" }, { "name", "crash_server" } })["ok"]);
    EXPECT_TRUE(device->is_present(home_marker));
    EXPECT_TRUE(session.logged("正在重启"));
    EXPECT_TRUE(session.logged("自动化服务已重启"));
    EXPECT_EQ(device->backend_name(), "UiAutomator2");

    ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "fault" }, { "name", "crash_server" } })["ok"]);
    EXPECT_TRUE(device->is_present(home_marker));
    EXPECT_TRUE(session.logged("改用 shell"));
    EXPECT_EQ(device->backend_name(), "shell");
    device->tap(Selector::text("张伟"));
    EXPECT_TRUE(device->is_present(Selector::id("com.tencent.mm:id/o4q")));
}

TEST(AutomationServer, WithoutApksTheHandleBeginsOnTheShell)
{
    test::SimulatedPhone phone(phone_args(23));
    Session session;
    OpenOptions options;
    options.adb_port = session.adb.port();
    options.apk_root = "/nonexistent";
    options.log = [&](const std::string& line) { session.log.push_back(line); };
    auto device = open_device("127.0.0.1:7555", session.clock, options);
    EXPECT_EQ(device->backend_name(), "shell");
    EXPECT_TRUE(session.logged("改用 shell"));
    EXPECT_TRUE(device->is_present(Selector::text("微信")));
}

TEST(FailedLooks, AreRetriedNotTakenForAnEmptyScreen)
{
    for (bool server : { true, false }) {
        auto args = phone_args(23);
        if (server) {
            // Fast profile: on a real device two busy looks cost 10 s each and fill the 20 s wait.
            args.insert(args.end(), { "--profile", "fast" });
        }
        test::SimulatedPhone phone(args);
        Session session;
        auto device = session.open(server);
        device->start_app("com.tencent.mm");
        device->tap(chats_tab);
        const char* fault = server ? "source_timeouts" : "killed_dumps";
        ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "fault" }, { "name", fault }, { "value", 2 } })["ok"]);
        EXPECT_TRUE(device->is_present(home_marker)) << fault;
        ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "fault" }, { "name", fault }, { "value", 2 } })["ok"]);
        device->tap(Selector::text("张伟"));
        EXPECT_TRUE(device->is_present(Selector::id("com.tencent.mm:id/o4q"))) << fault;
        EXPECT_EQ(device->backend_name(), server ? "UiAutomator2" : "shell");
    }
}

TEST(LostDevice, FailsEveryOperationAsADeviceError)
{
    for (bool server : { true, false }) {
        test::SimulatedPhone phone(phone_args(23));
        Session session;
        auto device = session.open(server);
        phone.stop();
        const std::vector<std::pair<const char*, std::function<void()>>> operations = {
            { "is_present", [&] { device->is_present(home_marker); } },
            { "tap", [&] { device->tap(home_marker); } },
            { "find_all", [&] { device->find_all(input_field); } },
            { "wait_absent", [&] { device->wait_absent(home_marker); } },
            { "type_text", [&] { device->type_text("x"); } },
            { "current_package", [&] { device->current_package(); } },
            { "press_home", [&] { device->press_home(); } },
        };
        for (const auto& [name, run] : operations) {
            try {
                run();
                ADD_FAILURE() << name << (server ? " (server)" : " (shell)");
            } catch (const ElementNotFound&) {
                ADD_FAILURE() << name << " took a lost device for a missing element";
            } catch (const DeviceError&) {
            }
        }
    }
}

} // namespace
} // namespace tolvane
