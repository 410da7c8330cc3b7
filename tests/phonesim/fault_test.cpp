// Each fault switch of the simulated phone, shown misbehaving as a real device does.
#include "adb_transport.h"
#include "control.h"
#include "in_process.h"
#include "test_net.h"

#include "required.h"

#include <gtest/gtest.h>

#include <memory>

using namespace phonesim;
using phonesim::test::RawAdb;

namespace {

struct FaultFixture : ::testing::Test {
    tolvane::test::TestClock clock;
    Phone phone { clock };
    Device device { phone };

    nlohmann::json control(const nlohmann::json& r) { return run_control_command(device, nullptr, r); }
    // A transport on the phone's own thread; from then on the test reaches the phone
    // through that thread.
    void serve()
    {
        loop = std::make_unique<Loop>(device.scheduler());
        transport = std::make_unique<AdbTransport>(device, *loop, [](const std::string&) {});
    }
    nlohmann::json control_on_loop(const nlohmann::json& r)
    {
        return loop->call([&] { return control(r); });
    }
    std::unique_ptr<Loop> loop;
    std::unique_ptr<AdbTransport> transport;
    nlohmann::json http(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr)
    {
        return test::http(device, method, path, body);
    }
    std::string session() { return http("POST", "/session", nlohmann::json::object())["sessionId"]; }
    void open_wechat()
    {
        phone.start_app(wechat_package);
        clock.advance(std::chrono::seconds(3));
    }
};

} // namespace

TEST_F(FaultFixture, RefusedConnectionsComeFirstThenTheDeviceAnswers)
{
    serve();
    const int port = transport->start(0);
    ASSERT_TRUE(control_on_loop({ { "cmd", "fault" }, { "name", "refuse_connections" }, { "value", 2 } })["ok"]);
    for (int i = 0; i < 2; ++i) {
        RawAdb adb(port);
        adb.send({ a_cnxn, a_version, max_payload, "host::" });
        EXPECT_TRUE(adb.closed_by_peer()) << "attempt " << i;
    }
    RawAdb adb(port);
    EXPECT_EQ(adb.handshake().command, a_cnxn);
}

TEST_F(FaultFixture, TransportDropsInTheMiddleOfAStream)
{
    serve();
    RawAdb adb(transport->start(0));
    adb.handshake();
    control_on_loop({ { "cmd", "fault" }, { "name", "drop_transport" }, { "value", true } });
    adb.send({ a_open, 1, 0, std::string("exec:uiautomator dump /dev/tty\0", 31) });
    auto okay = adb.read();
    ASSERT_TRUE(okay && okay->command == a_okay);
    EXPECT_FALSE(adb.read()) << "the data message is cut off";
    EXPECT_TRUE(adb.closed_by_peer());
    EXPECT_FALSE(loop->call([&] { return phone.faults().drop_transport; })) << "the switch acts once";
    RawAdb again(transport->port());
    again.handshake();
    EXPECT_EQ(again.run("exec:echo back", 1), "back\n") << "the device answers the next connection";
}

// The server lives in the stream of its `am instrument -w`: when its process dies, am's
// last lines come on that stream and it closes.
TEST_F(FaultFixture, AutomationServerCrashEndsItsInstrumentationAndClosesItsPort)
{
    const std::string server = test::apk("8.1.2", "appium-uiautomator2-server-v8.1.2.apk");
    const std::string test_apk = test::apk("8.1.2", "appium-uiautomator2-server-debug-androidTest.apk");
    if (server.empty() || test_apk.empty())
        TOLVANE_MISSING("the automation server's APKs are missing: run scripts/install-deps");
    ASSERT_EQ(device.install(server), "Success");
    ASSERT_EQ(device.install(test_apk), "Success");
    serve();
    RawAdb adb(transport->start(0));
    adb.handshake();
    const std::string instrument = "exec:am instrument -w -e disableAnalytics true "
                                   "io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner";
    adb.send({ a_open, 1, 0, instrument + std::string(1, '\0') });
    const auto okay = adb.read();
    ASSERT_TRUE(okay && okay->command == a_okay);
    const auto on_phone = [&](auto fn) { return loop->call(fn); };
    EXPECT_FALSE(on_phone([&] { return device.server_listening(); })) << "the server takes a moment to listen";
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(on_phone([&] { return device.server_listening(); }));
    EXPECT_NE(on_phone([&] { return device.run("uiautomator dump /dev/tty").err; }).find("already registered"),
        std::string::npos);
    EXPECT_TRUE(control_on_loop({ { "cmd", "fault" }, { "name", "crash_server" } })["ok"]);
    std::string tail;
    for (auto m = adb.read(); m && m->command != a_clse; m = adb.read()) {
        if (m->command != a_wrte)
            continue;
        tail += m->data;
        adb.send({ a_okay, 1, okay->arg0, {} });
    }
    EXPECT_EQ(tail, "INSTRUMENTATION_RESULT: shortMsg=Process crashed.\nINSTRUMENTATION_CODE: 0\n");
    EXPECT_FALSE(on_phone([&] { return device.server_listening(); }));
    EXPECT_EQ(on_phone([&] { return device.run("uiautomator dump /dev/tty").status; }), 0);
}

TEST(ServerApks, TheCurrentServerRefusesAndroidBelow8AsARealDeviceDoes)
{
    const std::string current = test::apk("10.6.6", "appium-uiautomator2-server-v10.6.6.apk");
    if (current.empty())
        TOLVANE_MISSING("the automation server's APKs are missing: run scripts/install-deps");
    for (int sdk : { 23, 28 }) {
        tolvane::test::TestClock clock;
        PhoneOptions options;
        options.sdk = sdk;
        Phone phone(clock, options);
        Device device(phone);
        const std::string result = device.install(current);
        if (sdk < 26)
            EXPECT_NE(result.find("INSTALL_FAILED_OLDER_SDK"), std::string::npos) << result;
        else
            EXPECT_EQ(result, "Success");
    }
}

TEST_F(FaultFixture, DelayedAnswersTakeTheirTimeOnThePhonesClock)
{
    control({ { "cmd", "fault" }, { "name", "delay_ms" }, { "value", 1500 } });
    device.run("echo hi");
    http("GET", "/status");
    const auto pauses = clock.pause_seconds();
    EXPECT_EQ(pauses, (std::vector<double> { 1.5, 1.5 }));
}

TEST_F(FaultFixture, HiddenIdDisappearsFromEveryLook)
{
    open_wechat();
    phone.add_message("张伟", "价格");
    ASSERT_NE(phone.dump_xml().find("com.tencent.mm:id/o_u"), std::string::npos);
    control({ { "cmd", "fault" }, { "name", "hide_id" }, { "value", "o_u" } });
    EXPECT_EQ(phone.dump_xml().find("com.tencent.mm:id/o_u"), std::string::npos);
    const std::string sid = session();
    EXPECT_EQ(http("POST", "/session/" + sid + "/element",
                  { { "strategy", "id" }, { "selector", "com.tencent.mm:id/o_u" } })["status"],
        404);
    control({ { "cmd", "fault" }, { "name", "show_id" }, { "value", "o_u" } });
    EXPECT_NE(phone.dump_xml().find("com.tencent.mm:id/o_u"), std::string::npos);
}

// Pop-ups are windows of their own: a look sees the pop-up, not WeChat behind it.
TEST_F(FaultFixture, PopUpsAreWindowsInFrontOfWeChatUntilDismissed)
{
    open_wechat();
    control({ { "cmd", "fault" }, { "name", "popup" }, { "value", "update" } });
    EXPECT_NE(phone.dump_xml().find("发现新版本"), std::string::npos);
    EXPECT_EQ(phone.dump_xml().find("com.tencent.mm:id/icon_tv"), std::string::npos) << "the home's markers are hidden";
    phone.press_key(4);
    EXPECT_NE(phone.dump_xml().find("com.tencent.mm:id/icon_tv"), std::string::npos) << "Back closes the prompt";
    control({ { "cmd", "fault" }, { "name", "popup" }, { "value", "update" } });
    phone.tap(270, 1224); // the contacts tab outside the dialog: nothing happens
    phone.tap(210, 790); // "以后再说"
    EXPECT_EQ(phone.dump_xml().find("发现新版本"), std::string::npos);
    EXPECT_EQ(phone.screen_json()["tab"], "微信");

    control({ { "cmd", "fault" }, { "name", "popup" }, { "value", "anr" } });
    EXPECT_EQ(phone.current_package(), "android") << "the system's window is in front";
    EXPECT_EQ(phone.dump_xml().find("icon_tv"), std::string::npos);
    EXPECT_NE(device.run("dumpsys window windows")
                  .out.find(" u0 Application Not Responding: com.tencent.mm}\n  mFocusedApp="),
        std::string::npos);
    phone.press_key(4);
    EXPECT_EQ(phone.current_package(), "android") << "the system's window cannot be cancelled";
    phone.tap(510, 790); // "等待"
    EXPECT_EQ(phone.current_package(), "com.tencent.mm");
    control({ { "cmd", "fault" }, { "name", "popup" }, { "value", "anr" } });
    phone.tap(210, 790); // "确定": WeChat is killed
    EXPECT_EQ(phone.current_package(), "com.android.launcher3");
}

// The server gives a busy screen's root node a fixed 10 s on a real device, whatever the
// session's waitForIdleTimeout; the fast profile waits what the session says.
TEST(RootTimeouts, CostTenSecondsOnARealDeviceWhateverTheSessionSays)
{
    for (const bool real : { true, false }) {
        test::PhoneOnHome p(23, real ? real_profile() : fast_profile());
        const std::string sid = p.session(); // waitForIdleTimeout 100
        run_control_command(p.device, nullptr, { { "cmd", "fault" }, { "name", "source_timeouts" }, { "value", 1 } });
        const auto before = p.clock.steady_now();
        const nlohmann::json failed = test::http(p.device, "GET", "/session/" + sid + "/source");
        EXPECT_EQ(failed["status"], 500);
        const double took = std::chrono::duration<double>(p.clock.steady_now() - before).count();
        if (real) {
            EXPECT_EQ(failed["value"]["message"],
                "Timed out after 10000 milliseconds waiting for root AccessibilityNodeInfo");
            EXPECT_GE(took, 10.0);
        } else {
            EXPECT_EQ(
                failed["value"]["message"], "Timed out after 100 milliseconds waiting for root AccessibilityNodeInfo");
            EXPECT_LT(took, 1.0);
        }
        EXPECT_EQ(test::http(p.device, "GET", "/session/" + sid + "/source")["status"], 200) << "the next look works";
    }
}

TEST_F(FaultFixture, DumpsKilledPartWayOrOnAScreenThatNeverSettles)
{
    open_wechat();
    ShellIo terminal;
    terminal.tty = true;
    control({ { "cmd", "fault" }, { "name", "killed_dumps" }, { "value", 1 } });
    const ShellResult killed = device.run("uiautomator dump /dev/tty", terminal);
    EXPECT_EQ(killed.status, 137);
    EXPECT_EQ(killed.err, "Killed\n");
    EXPECT_GT(killed.out.size(), 1000u);
    EXPECT_EQ(killed.out.find("</hierarchy>"), std::string::npos);

    control({ { "cmd", "fault" }, { "name", "idle_errors" }, { "value", 1 } });
    clock.clear_pauses();
    const ShellResult busy = device.run("uiautomator dump /dev/tty", terminal);
    EXPECT_EQ(busy.err, "ERROR: could not get idle state.\n");
    EXPECT_EQ(busy.out, "");
    EXPECT_EQ(clock.pause_seconds(), std::vector<double> { 10 });
    EXPECT_NE(device.run("uiautomator dump /dev/tty", terminal).out.find("</hierarchy>"), std::string::npos);
}

TEST_F(FaultFixture, ControlRejectsUnknownCommandsAndBadArguments)
{
    EXPECT_FALSE(control({ { "cmd", "explode" } })["ok"]);
    EXPECT_FALSE(control({ { "cmd", "message" }, { "chat", "张伟" } })["ok"]);
    EXPECT_FALSE(control({ { "cmd", "fault" }, { "name", "delay_ms" }, { "value", -1 } })["ok"]);
    EXPECT_FALSE(control({ { "cmd", "file" }, { "path", "/etc/passwd" } })["ok"]);
    EXPECT_TRUE(control({ { "cmd", "fault" }, { "name", "clear" } })["ok"]);
}
