// The simulated phone as a program, through Debian's real adb server started on a free
// port (ANDROID_ADB_SERVER_PORT), so no other adb server is touched.
#include "control_client.h"
#include "test_net.h"
#include "walk.h"

#include "platform/clock.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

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
        adb_port_ = free_port();
        device_port_ = free_port();
        control_port_ = free_port();
        serial_ = "127.0.0.1:" + std::to_string(device_port_);
        const ProgramResult started = run_program({ PHONESIM_EXE, "--port", std::to_string(device_port_),
            "--control-port", std::to_string(control_port_), "--time-scale", "20", "--sdk", std::to_string(sdk()) });
        ASSERT_EQ(started.status, 0) << started.output;
        phonesim_pid_ = phonesim::control(control_port_, { { "cmd", "ping" } })["pid"];
        ASSERT_EQ(adb({ "start-server" }).status, 0);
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

    int adb_port_ = 0, device_port_ = 0, control_port_ = 0;
    long phonesim_pid_ = 0;
    int instrument_pid_ = 0;
    std::string serial_;
};

int depth(const pugi::xml_node& n)
{
    int d = 0;
    for (pugi::xml_node c : n.children())
        d = std::max(d, depth(c));
    return d + 1;
}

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
        GTEST_SKIP() << "the automation server's APKs are missing: run scripts/install-deps";
    const std::string apk_dir = std::getenv("TOLVANE_APK_DIR")
        ? std::getenv("TOLVANE_APK_DIR")
        : std::string(std::getenv("HOME")) + "/.cache/tolvane/apks";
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
    const std::string apk_dir = std::getenv("TOLVANE_APK_DIR")
        ? std::getenv("TOLVANE_APK_DIR")
        : std::string(std::getenv("HOME")) + "/.cache/tolvane/apks";
    if (apk("8.1.2", "appium-uiautomator2-server-debug-androidTest.apk").empty())
        GTEST_SKIP() << "the automation server's APKs are missing: run scripts/install-deps";
    const int forward = free_port();
    for (const char* f :
        { "appium-uiautomator2-server-v8.1.2.apk", "appium-uiautomator2-server-debug-androidTest.apk" })
        ASSERT_NE(on_device({ "install", "-r", apk_dir + "/8.1.2/" + f }).output.find("Success"), std::string::npos);
    ASSERT_EQ(adb({ "-s", serial_, "forward", "tcp:" + std::to_string(forward), "tcp:6790" }).status, 0);
    EXPECT_THROW(http_json(forward, "GET", "/status", nullptr), std::exception) << "nothing listens before the start";
    instrument_pid_
        = spawn_program({ "adb", "-s", serial_, "shell", "am", "instrument", "-w", "-e", "disableAnalytics", "true",
                            "io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner" },
            env());
    bool up = false;
    for (int i = 0; i < 60 && !up; ++i) {
        try {
            up = http_json(forward, "GET", "/status", nullptr)["status"] == 200;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(up);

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
    // The chat list as the device layer reads it: tens of kB, deep.
    const std::string source = automation.source();
    EXPECT_GE(source.size(), 30u * 1024);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(source.c_str()));
    EXPECT_GE(depth(doc.first_child()), 16);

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
    const std::string apk_dir = std::getenv("TOLVANE_APK_DIR")
        ? std::getenv("TOLVANE_APK_DIR")
        : std::string(std::getenv("HOME")) + "/.cache/tolvane/apks";
    if (apk("10.6.6", "appium-uiautomator2-server-v10.6.6.apk").empty())
        GTEST_SKIP() << "the automation server's APKs are missing: run scripts/install-deps";
    const ProgramResult installed
        = on_device({ "install", "-r", apk_dir + "/10.6.6/appium-uiautomator2-server-v10.6.6.apk" });
    EXPECT_NE(installed.output.find("Performing Streamed Install"), std::string::npos) << installed.output;
    EXPECT_NE(installed.output.find("Success"), std::string::npos) << installed.output;
    EXPECT_EQ(on_device({ "shell", "false" }).status, 1);
    const ProgramResult unknown = on_device({ "shell", "nosuchtool" });
    EXPECT_EQ(unknown.status, 127);
    EXPECT_EQ(unknown.output, "/system/bin/sh: nosuchtool: inaccessible or not found\n");
}
