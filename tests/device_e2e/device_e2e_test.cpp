// The device handle over both backends against the simulated phone through Debian's
// real adb server: the same contract at SDK 23 and SDK 28, typed text, the automation
// server's life cycle, failed looks, a device that goes away, and the emulator's address.
#include "adb_server.h"
#include "device/adb/adb_client.h"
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
        options.apk_root = TOLVANE_TEST_APK_DIR;
        options.use_automation_server = server;
        options.log = [this](const std::string& line) { log.push_back(line); };
        auto device = open_device("127.0.0.1:7555", clock, options);
        device->set_implicit_wait(std::chrono::seconds(20));
        return device;
    }
    // Whether the phone models input methods (the shell's way to type Unicode text).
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
    EXPECT_EQ(names[0].text(), "门店群"); // the real account's newest pinned chat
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

    // A chat: text typed into its field arrives as it stands, through either backend.
    device->tap(Selector::text("张伟"));
    const std::string ascii = "a'; rm -rf /sdcard #";
    device->set_text(input_field, ascii);
    EXPECT_EQ(device->find_one(input_field).text(), ascii);
    const std::string chinese = "价格表 😀";
    device->set_text(input_field, chinese);
    EXPECT_EQ(device->find_one(input_field).text(), chinese);
    device->type_text("$HOME \"q\" 50%s & 100%\n二");
    EXPECT_EQ(device->find_one(input_field).text(), "$HOME \"q\" 50%s & 100%\n二");

    device->swipe(360, 1152.4, 360, 128.6, std::chrono::milliseconds(500));
    device->press_back();
    device->tap(home_marker);
    device->press_home();
    EXPECT_EQ(device->current_package(), "com.android.launcher3");
}

INSTANTIATE_TEST_SUITE_P(BothBackends, BackendContract,
    testing::Values(Backend { 23, true }, Backend { 28, true }, Backend { 23, false }, Backend { 28, false }), name_of);

TEST(AutomationServer, NeverGivenUpForGood)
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

    // Two crashes, a cycle apart: each time the shell serves at once, and the server is
    // back after the next pass.
    for (int crash = 1; crash <= 2; ++crash) {
        ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "fault" }, { "name", "crash_server" } })["ok"]);
        device->tap(chats_tab);
        EXPECT_TRUE(device->is_present(home_marker)) << crash;
        EXPECT_EQ(device->backend_name(), "shell") << crash;
        // A second crash within minutes of the first restart waits 10 s of its backoff.
        session.clock.sleep_for(std::chrono::seconds(crash == 1 ? 0 : 10));
        device->between_passes();
        EXPECT_EQ(device->backend_name(), "UiAutomator2") << crash;
        EXPECT_TRUE(device->is_present(home_marker)) << crash;
    }
    auto count = [&](const std::string& part) {
        return std::count_if(session.log.begin(), session.log.end(),
            [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("自动化服务已停止"), 2);
    EXPECT_EQ(count("改用 shell"), 2);
    EXPECT_EQ(count("自动化服务已恢复"), 2);
    EXPECT_EQ(session.log.size(), 7u) << "one line per change of state";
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

TEST(FailedLooks, AreNotSeenInPresenceTestsAndRetriedInWaits)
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
        EXPECT_EQ(device->presence(home_marker), Presence::unreadable) << fault;
        EXPECT_EQ(device->presence(home_marker), Presence::unreadable) << fault;
        EXPECT_EQ(device->presence(home_marker), Presence::seen) << fault;
        EXPECT_EQ(device->take_unseen_looks().count, 2) << fault;
        ASSERT_TRUE(test::SimulatedPhone::control({ { "cmd", "fault" }, { "name", fault }, { "value", 2 } })["ok"]);
        session.clock.sleep_for(std::chrono::seconds(1)); // the last look is stale now
        // Looks again through both failures, even where each costs 10 s (a busy screen).
        device->tap(Selector::text("张伟"));
        // A screen that changes animates: wait for the chat rather than look once.
        EXPECT_NO_THROW(device->find_one(input_field)) << fault;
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

TEST(ShellTyping, AnyTextWithoutTheAutomationServerAndTheOperatorsInputMethodBack)
{
    test::SimulatedPhone phone(phone_args(23));
    Session session;
    adb::AdbClient client(session.adb.port());
    client.connect("127.0.0.1:7555");
    auto input_method
        = [&] { return client.shell("127.0.0.1:7555", "settings get secure default_input_method").output; };
    const std::string before = input_method();
    {
        OpenOptions options;
        options.adb_port = session.adb.port();
        options.apk_root = TOLVANE_TEST_APK_DIR;
        options.use_automation_server = false;
        auto device = open_device("127.0.0.1:7555", session.clock, options);
        device->set_implicit_wait(std::chrono::seconds(20));
        device->start_app("com.tencent.mm");
        device->tap(chats_tab);
        device->tap(Selector::text("张伟"));
        const std::string reply = "价格表 😀 a'; rm -rf /sdcard #";
        device->set_text(input_field, reply);
        EXPECT_EQ(device->find_one(input_field).text(), reply);
        EXPECT_NE(input_method(), before);
    }
    EXPECT_EQ(input_method(), before);
}

TEST(EmulatorAddress, MuMu12sAddressWhenTheOlderOneRefuses)
{
    std::vector<std::string> args = phone_args(28);
    args.insert(args.end(), { "--port", "16384" });
    test::SimulatedPhone phone(args);
    Session session;
    OpenOptions options;
    options.adb_port = session.adb.port();
    options.apk_root = TOLVANE_TEST_APK_DIR;
    options.use_automation_server = false;
    auto device = open_emulator(session.clock, options);
    EXPECT_EQ(device->address(), "127.0.0.1:16384");
    EXPECT_TRUE(device->is_present(Selector::text("微信")));
}

} // namespace
} // namespace tolvane
