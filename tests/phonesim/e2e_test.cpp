// The simulated phone as a program, through Debian's real adb server started on a free
// port (ANDROID_ADB_SERVER_PORT), so no other adb server is touched.
#include "control_client.h"
#include "test_net.h"
#include "walk.h"

#include "platform/clock.h"

#include "required.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

using namespace phonesim::test;

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_port_ = free_port();
        control_port_ = free_port();
        serial_ = "127.0.0.1:" + std::to_string(device_port_);
        const ProgramResult started = run_program(
            { PHONESIM_EXE, "--port", std::to_string(device_port_), "--control-port", std::to_string(control_port_),
                "--time-scale", std::to_string(time_scale()), "--sdk", std::to_string(sdk()) });
        ASSERT_EQ(started.status, 0) << started.output;
        phonesim_pid_ = phonesim::control(control_port_, { { "cmd", "ping" } })["pid"];
        // The free port may be taken by another test's program before adb binds it; adb
        // then waits on a stranger for ever, so each try is short and takes a fresh port.
        int status = -1;
        for (int attempt = 0; attempt < 5 && status != 0; ++attempt) {
            adb_port_ = free_port();
            status = run_program({ "adb", "start-server" }, env(), 20).status;
        }
        ASSERT_EQ(status, 0);
    }
    void TearDown() override
    {
        adb({ "kill-server" });
        if (phonesim_pid_ > 0)
            ::kill(static_cast<pid_t>(phonesim_pid_), SIGTERM);
        if (instrument_pid_ > 0) {
            ::kill(instrument_pid_, SIGKILL);
            ::waitpid(instrument_pid_, nullptr, 0);
        }
    }
    virtual int sdk() const { return 23; }
    virtual int time_scale() const { return 20; }
    std::vector<std::string> env() const { return { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb_port_) }; }
    ProgramResult adb(std::vector<std::string> args, bool on_device = false)
    {
        std::vector<std::string> argv { "adb" };
        if (on_device) {
            argv.push_back("-s");
            argv.push_back(serial_);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, env());
    }
    ProgramResult on_device(std::vector<std::string> args) { return adb(std::move(args), true); }
    // The dump as the shell backend reads it: /dev/tty needs a terminal, a file does not.
    std::string dump()
    {
        std::string out = on_device(
            { "exec-out", "uiautomator dump /data/local/tmp/d.xml >/dev/null && cat /data/local/tmp/d.xml" })
                              .output;
        const std::size_t end = out.find("</hierarchy>");
        return end == std::string::npos ? out : out.substr(0, end + 12);
    }
    std::string wait_for_dump_with(const std::string& part)
    {
        for (int i = 0; i < 100; ++i) {
            const std::string d = dump();
            if (d.find(part) != std::string::npos)
                return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    nlohmann::json control(const nlohmann::json& r) { return phonesim::control(control_port_, r); }
    void must(const nlohmann::json& r) { ASSERT_TRUE(control(r)["ok"]) << r.dump(); }
    void tap(int x, int y) { on_device({ "shell", "input", "tap", std::to_string(x), std::to_string(y) }); }
    void connect_and_start_wechat()
    {
        ASSERT_NE(adb({ "connect", serial_ }).output.find("connected"), std::string::npos);
        on_device({ "shell", "monkey", "-p", "com.tencent.mm", "-c", "android.intent.category.LAUNCHER", "1" });
        ASSERT_NE(wait_for_dump_with("icon_tv"), "");
    }
    static std::string apk_dir()
    {
        return std::getenv("TOLVANE_APK_DIR") ? std::getenv("TOLVANE_APK_DIR")
                                              : std::string(std::getenv("HOME")) + "/.cache/tolvane/apks";
    }
    // Installs and starts the 8.1.2 automation server and forwards a local port to it; 0
    // when its APKs are missing.
    int start_automation_server()
    {
        if (apk("8.1.2", "appium-uiautomator2-server-debug-androidTest.apk").empty())
            return 0;
        const int forward = free_port();
        for (const char* f :
            { "appium-uiautomator2-server-v8.1.2.apk", "appium-uiautomator2-server-debug-androidTest.apk" })
            EXPECT_NE(
                on_device({ "install", "-r", apk_dir() + "/8.1.2/" + f }).output.find("Success"), std::string::npos);
        EXPECT_EQ(adb({ "-s", serial_, "forward", "tcp:" + std::to_string(forward), "tcp:6790" }).status, 0);
        EXPECT_THROW(http_json(forward, "GET", "/status", nullptr), std::exception)
            << "nothing listens before the start";
        instrument_pid_
            = spawn_program({ "adb", "-s", serial_, "shell", "am", "instrument", "-w", "-e", "disableAnalytics", "true",
                                "io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner" },
                env());
        for (int i = 0; i < 100; ++i) {
            try {
                if (http_json(forward, "GET", "/status", nullptr)["status"] == 200)
                    return forward;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        ADD_FAILURE() << "the automation server never answered";
        return 0;
    }

    int adb_port_ = 0, device_port_ = 0, control_port_ = 0;
    long phonesim_pid_ = 0;
    int instrument_pid_ = 0;
    std::string serial_;
};

} // namespace

TEST_F(EndToEnd, RealAdbConnectsListsDumpsAndTapsAndFindsTheDeviceAgainAfterKillServer)
{
    EXPECT_NE(adb({ "connect", serial_ }).output.find("connected to " + serial_), std::string::npos);
    EXPECT_NE(adb({ "devices" }).output.find(serial_ + "\tdevice"), std::string::npos);
    EXPECT_EQ(on_device({ "shell", "getprop", "ro.build.version.sdk" }).output, "23\r\n");
    on_device({ "shell", "monkey", "-p", "com.tencent.mm", "-c", "android.intent.category.LAUNCHER", "1" });
    const std::string home = wait_for_dump_with("icon_tv");
    EXPECT_NE(home.find("text=\"我\" resource-id=\"com.tencent.mm:id/icon_tv\""), std::string::npos);
    EXPECT_EQ(home.find("新的朋友"), std::string::npos);
    on_device({ "shell", "input", "tap", "270", "1224" });
    EXPECT_NE(dump().find("text=\"新的朋友\""), std::string::npos);
    EXPECT_EQ(on_device({ "shell", "nosuchtool" }).output, "/system/bin/sh: nosuchtool: inaccessible or not found\r\n");

    adb({ "kill-server" });
    EXPECT_EQ(adb({ "devices" }).output.find(serial_), std::string::npos) << "a new server knows no TCP devices";
    EXPECT_NE(adb({ "connect", serial_ }).output.find("connected to " + serial_), std::string::npos);
    EXPECT_NE(dump().find("text=\"新的朋友\""), std::string::npos);
}

TEST_F(EndToEnd, PushPullAndInstallOfTheRealAutomationServer)
{
    ASSERT_NE(adb({ "connect", serial_ }).output.find("connected"), std::string::npos);
    if (apk("8.1.2", "appium-uiautomator2-server-v8.1.2.apk").empty())
        TOLVANE_MISSING("the automation server's APKs are missing: run scripts/install-deps");
    const std::string apk_dir = EndToEnd::apk_dir();
    EXPECT_NE(
        on_device({ "install", "-r", apk_dir + "/8.1.2/appium-uiautomator2-server-v8.1.2.apk" }).output.find("Success"),
        std::string::npos);
    const ProgramResult newer
        = on_device({ "install", "-r", apk_dir + "/10.6.6/appium-uiautomator2-server-v10.6.6.apk" });
    EXPECT_NE(newer.output.find("INSTALL_FAILED_OLDER_SDK"), std::string::npos) << newer.output;
    EXPECT_NE(on_device({ "shell", "pm", "list", "packages" }).output.find("package:io.appium.uiautomator2.server\r\n"),
        std::string::npos);

    // Push and pull a file byte for byte.
    const std::string local = ::testing::TempDir() + "phonesim_push.bin";
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(i * 7);
    std::ofstream(local, std::ios::binary) << bytes;
    EXPECT_EQ(on_device({ "push", local, "/sdcard/Download/x.bin" }).status, 0);
    EXPECT_EQ(on_device({ "pull", "/sdcard/Download/x.bin", local + ".back" }).status, 0);
    std::ifstream back(local + ".back", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), bytes);
}

TEST_F(EndToEnd, ScriptedWalkThroughTheAutomationServerIsReportedExactly)
{
    ASSERT_NE(adb({ "connect", serial_ }).output.find("connected"), std::string::npos);
    const int forward = start_automation_server();
    if (forward == 0)
        TOLVANE_MISSING("the automation server's APKs are missing: run scripts/install-deps");

    stage_walk([&](const nlohmann::json& r) { return control(r); });
    struct ForwardedApi final : Uia2Api {
        int port;
        nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body) override
        {
            return http_json(port, method, path, body);
        }
    } api;
    api.port = forward;
    tolvane::SystemClock clock(20);
    Automation automation(api, clock);
    automation.open_session();
    automation.activate("com.tencent.mm");
    automation.find("xpath", "//*[@resource-id=\"com.tencent.mm:id/icon_tv\" and @text=\"我\"]");
    // Keys without a focused field find no element, as on the real server.
    EXPECT_EQ(api.call("POST", "/session/" + automation.session() + "/keys", { { "text", "x" } })["status"], 404);
    // The chat list as the device layer reads it: tens of kB, deep.
    const std::string source = automation.source();
    EXPECT_GE(source.size(), 30u * 1024);
    EXPECT_GE(xml_depth(source), 16);

    const WalkResult result = full_walk(automation);
    EXPECT_EQ(result.chats_answered, 3);
    EXPECT_EQ(result.likes, 2);
    const ProgramResult printed = run_program({ PHONESIM_CTL_EXE, "--port", std::to_string(control_port_), "report" });
    ASSERT_EQ(printed.status, 0) << printed.output;
    const nlohmann::json report = nlohmann::json::parse(printed.output);
    const nlohmann::json expected = expected_report();
    EXPECT_EQ(report["sent"], expected["sent"]);
    EXPECT_EQ(report["accepted"], expected["accepted"]);
    EXPECT_EQ(report["liked"], expected["liked"]);
}

class EndToEndAndroid9 : public EndToEnd {
protected:
    int sdk() const override { return 28; }
};

TEST_F(EndToEndAndroid9, StreamedInstallOfTheCurrentServerAndExitStatusThroughShellV2)
{
    ASSERT_NE(adb({ "connect", serial_ }).output.find("connected"), std::string::npos);
    const std::string apk_dir = EndToEnd::apk_dir();
    if (apk("10.6.6", "appium-uiautomator2-server-v10.6.6.apk").empty())
        TOLVANE_MISSING("the automation server's APKs are missing: run scripts/install-deps");
    const ProgramResult installed
        = on_device({ "install", "-r", apk_dir + "/10.6.6/appium-uiautomator2-server-v10.6.6.apk" });
    EXPECT_NE(installed.output.find("Performing Streamed Install"), std::string::npos) << installed.output;
    EXPECT_NE(installed.output.find("Success"), std::string::npos) << installed.output;
    EXPECT_EQ(on_device({ "shell", "false" }).status, 1);
    const ProgramResult unknown = on_device({ "shell", "nosuchtool" });
    EXPECT_EQ(unknown.status, 127);
    EXPECT_EQ(unknown.output, "/system/bin/sh: nosuchtool: inaccessible or not found\n");
}

// --- what a real device does, through the real adb server ------------------------------

TEST_F(EndToEnd, PopUpsAreWindowsHiddenTextReadsEmptyAndTheShellAnswersAsAndroid6)
{
    connect_and_start_wechat();
    must({ { "cmd", "fault" }, { "name", "popup" }, { "value", "update" } });
    const std::string prompt = dump();
    EXPECT_NE(prompt.find("发现新版本"), std::string::npos);
    EXPECT_EQ(prompt.find("com.tencent.mm:id/icon_tv"), std::string::npos) << "the home's markers are behind it";
    must({ { "cmd", "fault" }, { "name", "popup" }, { "value", "anr" } });
    // The system's window has the focus: it is the last window named before mFocusedApp.
    EXPECT_NE(on_device({ "shell", "dumpsys", "window", "windows" })
                  .output.find(" u0 Application Not Responding: com.tencent.mm}\r\n  mFocusedApp="),
        std::string::npos);
    must({ { "cmd", "fault" }, { "name", "popup" }, { "value", "" } });

    must({ { "cmd", "message" }, { "chat", "张伟" }, { "text", "价格" } });
    must({ { "cmd", "fault" }, { "name", "hide_text" }, { "value", true } });
    tap(360, 208);
    const std::string chat = dump();
    EXPECT_NE(chat.find("text=\"\" resource-id=\"com.tencent.mm:id/bkl\""), std::string::npos) << chat;
    EXPECT_EQ(chat.find("text=\"价格\""), std::string::npos);
    EXPECT_NE(on_device({ "shell", "dumpsys", "package", "com.tencent.mm" }).output.find("versionName=8.0.56\r\n"),
        std::string::npos);

    must({ { "cmd", "fault" }, { "name", "killed_dumps" }, { "value", 1 } });
    EXPECT_NE(on_device({ "shell", "uiautomator", "dump", "/dev/tty" }).output.find("Killed"), std::string::npos);
    must({ { "cmd", "fault" }, { "name", "idle_errors" }, { "value", 1 } });
    EXPECT_EQ(on_device({ "shell", "uiautomator", "dump", "/dev/tty" }).output, "ERROR: could not get idle state.\r\n");
    EXPECT_NE(on_device({ "shell", "ps" }).output.find(" com.tencent.mm\r\n"), std::string::npos);
    EXPECT_NE(on_device({ "shell", "ls", "-l", "/sdcard/Download" }).output.find("报价单.xlsx"), std::string::npos);
}

TEST_F(EndToEnd, FastSwipesFlingPastRowsAndLongListsShowOnlyTheirRowsOnScreen)
{
    for (int i = 0; i < 14; ++i)
        must({ { "cmd", "message" }, { "chat", "客户" + std::to_string(i) }, { "text", "你好" } });
    for (int i = 19; i >= 0; --i)
        must({ { "cmd", "friend_request" }, { "name", "朋友" + std::to_string(i) } });
    connect_and_start_wechat();
    const std::string chats = dump();
    std::size_t badges = 0;
    for (std::size_t at = 0; (at = chats.find("com.tencent.mm:id/o_u", at)) != std::string::npos; ++at)
        ++badges;
    EXPECT_EQ(badges, 5u) << "14 unread chats below the real account's 3 pinned ones, one screen of rows";

    tap(270, 1224); // contacts
    tap(360, 200); // 新的朋友
    ASSERT_NE(dump().find("朋友0"), std::string::npos);
    on_device({ "shell", "input", "swipe", "360", "1152", "360", "128", "500" });
    const std::string after = dump(); // a dump waits for the list to settle
    EXPECT_EQ(after.find("\"朋友8\""), std::string::npos) << "passed unseen";
    EXPECT_GT(control({ { "cmd", "screen" } })["screen"]["scroll"].get<int>(), 1024 + 300)
        << "further than the swipe's distance";

    must({ { "cmd", "fault" }, { "name", "after_accept" }, { "value", "contact" } });
    const std::string accept = dump();
    const std::size_t button = accept.find("text=\"接受\"");
    ASSERT_NE(button, std::string::npos);
    const std::size_t bounds = accept.find("bounds=\"[", button);
    int x1, y1, x2, y2;
    ASSERT_EQ(std::sscanf(accept.c_str() + bounds, "bounds=\"[%d,%d][%d,%d]", &x1, &y1, &x2, &y2), 4);
    tap((x1 + x2) / 2, (y1 + y2) / 2);
    tap(648, 96); // 完成
    EXPECT_NE(dump().find("text=\"发消息\""), std::string::npos) << "the new contact's page";
}

TEST_F(EndToEnd, ThePickerSearchesOnlyOnEnterOnAndroid6AndShowsNoThumbnailsInItsListView)
{
    must({ { "cmd", "file" }, { "name", "价格表.pdf" } });
    must({ { "cmd", "file" }, { "name", "contract.docx" } });
    must({ { "cmd", "message" }, { "chat", "李娜" }, { "text", "资料" } });
    connect_and_start_wechat();
    tap(360, 208); // the chat
    tap(656, 1224); // more functions
    on_device({ "shell", "input", "swipe", "684", "1152", "36", "1152", "500" });
    for (const auto& [x, y] : std::vector<std::pair<int, int>> { { 270, 896 }, { 360, 344 }, { 640, 96 } })
        tap(x, y); // 文件, 手机文件, 选取
    tap(576, 104); // 搜索
    tap(376, 104); // the field
    on_device({ "shell", "input", "text", "pdf" });
    const std::string typed = dump();
    EXPECT_NE(typed.find("text=\"contract.docx\""), std::string::npos) << "no search before Enter";
    EXPECT_EQ(typed.find("com.android.documentsui:id/thumbnail"), std::string::npos);
    EXPECT_NE(typed.find("com.android.documentsui:id/icon_thumb"), std::string::npos);
    on_device({ "shell", "input", "keyevent", "66" });
    const std::string searched = dump();
    EXPECT_EQ(searched.find("text=\"contract.docx\""), std::string::npos);
    EXPECT_NE(searched.find("text=\"价格表.pdf\" resource-id=\"android:id/title\""), std::string::npos);
}

TEST_F(EndToEnd, AppiumSettingsUnicodeImeTypesWhatInputTextCannot)
{
    const std::string settings = apk_dir() + "/appium-settings/6.0.8/settings_apk-debug.apk";
    if (apk("appium-settings/6.0.8", "settings_apk-debug.apk").empty())
        TOLVANE_MISSING("Appium Settings' APKs are missing: run scripts/install-deps");
    connect_and_start_wechat();
    const std::string newer = apk_dir() + "/appium-settings/8.0.10/settings_apk-debug.apk";
    EXPECT_NE(on_device({ "install", "-r", newer }).output.find("INSTALL_FAILED_OLDER_SDK"), std::string::npos);
    EXPECT_NE(on_device({ "install", "-r", settings }).output.find("Success"), std::string::npos);
    const std::string ime = "io.appium.settings/.UnicodeIME";
    EXPECT_NE(on_device({ "shell", "ime", "list", "-a", "-s" }).output.find(ime + "\r\n"), std::string::npos);
    on_device({ "shell", "ime", "enable", ime });
    on_device({ "shell", "ime", "set", ime });
    EXPECT_EQ(on_device({ "shell", "settings", "get", "secure", "default_input_method" }).output, ime + "\r\n");
    tap(360, 208); // a chat
    tap(308, 1224); // its field
    on_device({ "shell", "input", "text", "'&TvdoPA-&2D3eAA-'" });
    EXPECT_NE(dump().find("text=\"价格😀\" resource-id=\"com.tencent.mm:id/o4q\""), std::string::npos);
}

class EndToEndAtTimeScaleOne : public EndToEnd {
protected:
    int time_scale() const override { return 1; }
};

TEST_F(EndToEndAtTimeScaleOne, ADumpTakesOverASecondAndTtyNeedsATerminal)
{
    ASSERT_NE(adb({ "connect", serial_ }).output.find("connected"), std::string::npos);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(on_device({ "exec-out", "uiautomator", "dump", "/data/local/tmp/d.xml" }).output,
        "UI hierchary dumped to: /data/local/tmp/d.xml\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // exec-out has no terminal: nothing comes but the line.
    EXPECT_EQ(
        on_device({ "exec-out", "uiautomator", "dump", "/dev/tty" }).output, "UI hierchary dumped to: /dev/tty\n");
    EXPECT_NE(on_device({ "shell", "uiautomator", "dump", "/dev/tty" }).output.find("</hierarchy>"), std::string::npos)
        << "Android 6's shell: runs on a terminal";
}

TEST_F(EndToEndAtTimeScaleOne, ALookRightAfterATapStillSeesTheScreenBefore)
{
    connect_and_start_wechat();
    const int forward = start_automation_server();
    if (forward == 0)
        TOLVANE_MISSING("the automation server's APKs are missing: run scripts/install-deps");
    const std::string sid
        = http_json(forward, "POST", "/session", { { "capabilities", nlohmann::json::object() } })["sessionId"];
    http_json(
        forward, "POST", "/session/" + sid + "/appium/settings", { { "settings", { { "waitForIdleTimeout", 0 } } } });
    http_json(forward, "POST", "/session/" + sid + "/appium/gestures/click",
        { { "offset", { { "x", 270 }, { "y", 1224 } } } });
    const std::string early = http_json(forward, "GET", "/session/" + sid + "/source", nullptr)["value"];
    EXPECT_EQ(early.find("新的朋友"), std::string::npos) << "the contacts list is not drawn yet";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string later = http_json(forward, "GET", "/session/" + sid + "/source", nullptr)["value"];
    EXPECT_NE(later.find("新的朋友"), std::string::npos);
}

class EndToEndAndroid9Picker : public EndToEnd {
protected:
    int sdk() const override { return 28; }
};

TEST_F(EndToEndAndroid9Picker, SearchesByItselfAfterATypingPause)
{
    must({ { "cmd", "file" }, { "name", "价格表.pdf" } });
    must({ { "cmd", "file" }, { "name", "contract.docx" } });
    must({ { "cmd", "message" }, { "chat", "李娜" }, { "text", "资料" } });
    must({ { "cmd", "fault" }, { "name", "picker_view" }, { "value", "grid" } });
    connect_and_start_wechat();
    tap(360, 208);
    tap(656, 1224);
    on_device({ "shell", "input", "swipe", "684", "1152", "36", "1152", "500" });
    for (const auto& [x, y] : std::vector<std::pair<int, int>> { { 270, 896 }, { 360, 344 }, { 640, 96 } })
        tap(x, y);
    tap(576, 104);
    tap(376, 104);
    on_device({ "shell", "input", "text", "pdf" });
    // The dump itself waits a second of quiet: by then the search has run.
    const std::string searched = dump();
    EXPECT_EQ(searched.find("text=\"contract.docx\""), std::string::npos);
    EXPECT_NE(searched.find("com.android.documentsui:id/thumbnail"), std::string::npos) << "grid view";
}
