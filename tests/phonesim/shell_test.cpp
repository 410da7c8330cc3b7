// The simulated /system/bin/sh and the tools the device backends call.
#include "device.h"
#include "phone.h"
#include "shell_words.h"

#include "test_clock.h"

#include <gtest/gtest.h>

using namespace phonesim;

TEST(ShellWords, SplitsAsShDoes)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        { "uiautomator 'dump' '/dev/tty'", { "uiautomator", "dump", "/dev/tty" } },
        { "input text 'a'\\''; rm -rf /sdcard #'", { "input", "text", "a'; rm -rf /sdcard #" } },
        { "echo \"a \\\"b\\\" c\" d\\ e", { "echo", "a \"b\" c", "d e" } },
        { "echo ''", { "echo", "" } },
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        for (const ShellToken& t : split_shell_line(c.line))
            words.push_back(t.text);
        EXPECT_EQ(words, c.words) << c.line;
    }
    EXPECT_THROW(split_shell_line("echo 'open"), std::runtime_error);
    EXPECT_EQ(split_shell_line(shell_quote("it's"))[0].text, "it's");
}

namespace {

struct ShellFixture : ::testing::Test {
    tolvane::test::TestClock clock;
    Phone phone { clock };
    Device device { phone };
};

} // namespace

TEST_F(ShellFixture, CommandsAnswerWithTheRealToolsOutputAndStatus)
{
    struct Case {
        const char* line;
        const char* out;
        int status;
    } cases[] = {
        { "getprop ro.build.version.sdk", "23\n", 0 },
        { "getprop ro.product.model", "MuMu\n", 0 },
        { "wm size", "Physical size: 720x1280\n", 0 },
        { "echo hi && echo there", "hi\nthere\n", 0 },
        { "false || echo rescued", "rescued\n", 0 },
        { "false && echo never", "", 1 },
        { "echo $?", "0\n", 0 }, // a new line is a new shell: nothing left from the failure before
        { "true; echo $?", "0\n", 0 },
        { "cat /sdcard/none; echo $?", "1\n", 0 },
        { "pm path com.tencent.mm", "package:/data/app/com.tencent.mm-1/base.apk\n", 0 },
        { "pm path io.appium.uiautomator2.server", "", 1 },
        { "monkey -p com.tencent.mm -c android.intent.category.LAUNCHER 1",
            "Events injected: 1\n## Network stats: elapsed time=14ms (0ms mobile, 0ms wifi, 14ms not connected)\n", 0 },
        { "monkey -p com.example.none -c android.intent.category.LAUNCHER 1", "", 251 },
        { "rm -f /sdcard/none", "", 0 },
    };
    for (const Case& c : cases) {
        const ShellResult r = device.run(c.line);
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.status, c.status) << c.line;
    }
    const ShellResult unknown = device.run("frobnicate --now");
    EXPECT_EQ(unknown.err, "/system/bin/sh: frobnicate: inaccessible or not found\n");
    EXPECT_EQ(unknown.status, 127);
    EXPECT_EQ(device.run("cmd package list packages").status, 127) << "no cmd before Android 7";
    EXPECT_EQ(device.run("monkey -p com.example.none -c android.intent.category.LAUNCHER 1").err,
        "** No activities found to run, monkey aborted.\n");
}

TEST_F(ShellFixture, DumpGoesToATerminalOrAFileAndDumpsysNamesTheFocusedApp)
{
    ShellIo terminal;
    terminal.tty = true;
    const ShellResult tty = device.run("uiautomator dump /dev/tty", terminal);
    EXPECT_EQ(tty.out.rfind("<?xml", 0), 0u);
    EXPECT_NE(tty.out.find("</hierarchy>UI hierchary dumped to: /dev/tty\n"), std::string::npos);
    // Without a terminal /dev/tty cannot be opened: the tool says it dumped, and nothing came.
    EXPECT_EQ(device.run("uiautomator dump /dev/tty").out, "UI hierchary dumped to: /dev/tty\n");
    const ShellResult file = device.run("uiautomator dump");
    EXPECT_EQ(file.out, "UI hierchary dumped to: /sdcard/window_dump.xml\n");
    EXPECT_EQ(device.run("cat /sdcard/window_dump.xml").out.rfind("<?xml", 0), 0u);
    EXPECT_EQ(device.run("rm /sdcard/window_dump.xml").status, 0);
    EXPECT_EQ(device.run("cat /sdcard/window_dump.xml").status, 1);

    device.run("am start -n com.tencent.mm/.ui.LauncherUI");
    EXPECT_NE(device.run("dumpsys window windows").out.find("mCurrentFocus=null"), std::string::npos)
        << "a starting app's window takes no focus";
    clock.advance(std::chrono::seconds(3));
    const std::string windows = device.run("dumpsys window windows").out;
    EXPECT_NE(windows.find(" u0 com.tencent.mm/com.tencent.mm.ui.LauncherUI}\n  mFocusedApp="), std::string::npos)
        << windows;
    EXPECT_NE(device.run("dumpsys activity activities")
                  .out.find("mResumedActivity: ActivityRecord{2e4b9c8 u0 "
                            "com.tencent.mm/com.tencent.mm.ui.LauncherUI t12}"),
        std::string::npos);
    device.run("am force-stop com.tencent.mm");
    EXPECT_NE(device.run("dumpsys window").out.find("com.android.launcher3/"), std::string::npos);
}

// What the device backends read besides the screen, as the tools print it.
TEST(ShellSdk, PackagesProcessesAndFilesAsEachAndroidVersionPrintsThem)
{
    for (int sdk : { 23, 28 }) {
        SCOPED_TRACE(sdk);
        tolvane::test::TestClock clock;
        PhoneOptions options;
        options.sdk = sdk;
        Phone phone(clock, options);
        Device device(phone);
        EXPECT_NE(
            device.run("dumpsys package com.tencent.mm").out.find("\n    versionName=8.0.49\n"), std::string::npos);
        EXPECT_EQ(device.run("dumpsys package io.appium.uiautomator2.server").out, "");
        phone.with_faults([](Faults& f) { f.hide_text = true; });
        EXPECT_NE(device.run("dumpsys package com.tencent.mm").out.find("versionName=8.0.56"), std::string::npos);

        device.run("monkey -p com.tencent.mm -c android.intent.category.LAUNCHER 1");
        const std::string all = device.run(sdk >= 26 ? "ps -A" : "ps").out;
        EXPECT_NE(all.find(" com.tencent.mm\n"), std::string::npos) << all;
        EXPECT_EQ(all.rfind("USER", 0), 0u);
        if (sdk >= 26) {
            EXPECT_EQ(device.run("ps").out.find("com.tencent.mm"), std::string::npos) << "toybox: own processes only";
        }
        EXPECT_EQ(device.run("pidof com.tencent.mm").out, "2140\n");
        EXPECT_EQ(device.run("pidof io.appium.uiautomator2.server").status, 1);

        const std::string listing = device.run("ls -l /sdcard/Download").out;
        const std::string row = sdk >= 24 ? "-rw-rw---- 1 root sdcard_rw     2048 2026-01-01 08:00 报价单.xlsx\n"
                                          : "-rw-rw---- root     sdcard_rw     2048 2026-01-01 08:00 报价单.xlsx\n";
        EXPECT_NE(listing.find(row), std::string::npos) << listing;
        EXPECT_EQ(listing.rfind("total ", 0) == 0, sdk >= 24);
    }
}

TEST_F(ShellFixture, InputTextCannotTypeChineseButTapsSwipesAndKeysWork)
{
    device.run("monkey -p com.tencent.mm -c android.intent.category.LAUNCHER 1");
    clock.advance(std::chrono::seconds(3));
    phone.add_message("张伟", "价格");
    device.run("input tap 76 208"); // the first row: 张伟 with the newest message
    EXPECT_EQ(phone.screen_json()["chat"], "张伟");
    device.run("input tap 300 1224"); // the input field
    const ShellResult chinese = device.run("input text '你好'");
    EXPECT_NE(chinese.err.find("java.lang.NullPointerException"), std::string::npos);
    EXPECT_EQ(device.run("input text 'hello%sworld'").status, 0);
    EXPECT_NE(phone.dump_xml().find("text=\"hello world\" resource-id=\"com.tencent.mm:id/o4q\""), std::string::npos);
    EXPECT_EQ(device.run("input keyevent KEYCODE_BACK").status, 0);
    EXPECT_EQ(phone.screen_json()["screen"], "home");
    EXPECT_EQ(device.run("input keyevent 3").status, 0);
    EXPECT_EQ(phone.current_package(), "com.android.launcher3");
    EXPECT_EQ(device.run("input tap x 1").status, 1);
}

TEST(ShellSdk, NewerImagesHaveCmdAndTheCurrentServerNeedsApi26)
{
    for (int sdk : { 23, 28, 32 }) {
        tolvane::test::TestClock clock;
        PhoneOptions options;
        options.sdk = sdk;
        Phone phone(clock, options);
        Device device(phone);
        EXPECT_EQ(device.run("getprop ro.build.version.sdk").out, std::to_string(sdk) + "\n");
        EXPECT_EQ(device.run("cmd package list packages android").status == 127, sdk < 24) << sdk;
        EXPECT_EQ(device.has_feature("shell_v2"), sdk >= 24);
    }
}

TEST_F(ShellFixture, InstallingSomethingThatIsNotAnApkFails)
{
    phone.put_file("/data/local/tmp/x.apk", "not a zip");
    EXPECT_NE(device.run("pm install -r /data/local/tmp/x.apk").out.find("Failure [INSTALL_PARSE_FAILED_NOT_APK"),
        std::string::npos);
    EXPECT_NE(device.run("am instrument -w io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner")
                  .out.find("INSTRUMENTATION_FAILED"),
        std::string::npos);
    EXPECT_FALSE(device.server_listening());
}
