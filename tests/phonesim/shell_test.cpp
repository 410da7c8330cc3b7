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

// A line answered at once runs on the thread that serves every stream of the device: it
// must be one that never waits for input, a gesture, an instrumentation or a delay.
TEST_F(ShellFixture, OnlyLinesThatCannotWaitAreAnsweredAtOnce)
{
    const struct {
        const char* line;
        bool at_once;
    } cases[] = {
        { "uiautomator dump /dev/tty", true },
        { "uiautomator dump /sdcard/window_dump.xml", true },
        { "input tap 100 200", true },
        { "input keyevent 4", true },
        { "input text hello", true },
        { "getprop ro.build.version.sdk", true },
        { "wm size", true },
        { "dumpsys window windows", true },
        { "echo hi", true },
        { "input swipe 360 900 360 300 500", false }, // the gesture takes its time
        { "sleep 1", false },
        { "cat", false }, // reads its input
        { "pm install -S 1000", false },
        { "am instrument -w io.appium.uiautomator2.server.test/androidx.test.runner.AndroidJUnitRunner", false },
        { "uiautomator runtest x", false },
        { "echo hi | cat", false },
        { "uiautomator dump /dev/tty; sleep 5", false },
        { "echo 'unterminated", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(device.answers_at_once(c.line), c.at_once) << c.line;
    phone.with_faults([](Faults& f) { f.delay_ms = 50; });
    EXPECT_FALSE(device.answers_at_once("uiautomator dump /dev/tty")) << "a delayed answer waits";
}

TEST_F(ShellFixture, DumpGoesToTheTerminalOrToAFileAndDumpsysNamesTheFocusedApp)
{
    const ShellResult tty = device.run("uiautomator dump /dev/tty");
    EXPECT_EQ(tty.out.rfind("<?xml", 0), 0u);
    EXPECT_NE(tty.out.find("</hierarchy>UI hierchary dumped to: /dev/tty\n"), std::string::npos);
    const ShellResult file = device.run("uiautomator dump");
    EXPECT_EQ(file.out, "UI hierchary dumped to: /sdcard/window_dump.xml\n");
    EXPECT_EQ(device.run("cat /sdcard/window_dump.xml").out.rfind("<?xml", 0), 0u);
    EXPECT_EQ(device.run("rm /sdcard/window_dump.xml").status, 0);
    EXPECT_EQ(device.run("cat /sdcard/window_dump.xml").status, 1);

    device.run("am start -n com.tencent.mm/.ui.LauncherUI");
    const std::string windows = device.run("dumpsys window windows").out;
    EXPECT_NE(windows.find("mCurrentFocus=Window{3c2b1a0 u0 com.tencent.mm/com.tencent.mm.ui.LauncherUI}"),
        std::string::npos);
    device.run("am force-stop com.tencent.mm");
    EXPECT_NE(device.run("dumpsys window").out.find("com.android.launcher3/"), std::string::npos);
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
