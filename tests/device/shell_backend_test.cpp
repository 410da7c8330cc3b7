// The shell backend's typing, as the commands it gives the device's shell: the UnicodeIME
// installed (the APK that fits the SDK level), enabled and selected, the field cleared, the
// text typed as quoted modified UTF-7, read back, and the operator's input method set back
// when the backend goes; plain ASCII when the input method cannot be had, and a failure
// (never a silent success) when the text did not arrive.
#include "apk_builder.h"
#include "device/adb/errors.h"
#include "device/device.h"
#include "device/shell_backend.h"
#include "fake_shell.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::FakeShell;
using testing::HasSubstr;

const std::string reply = "价格表 😀 a'; rm -rf /sdcard # 50%s \"q\" $HOME";
const std::string latin = "com.android.inputmethod.latin/.LatinIME";

struct ShellTyping : testing::Test {
    test::TempDir apks;
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::vector<std::string> log;
    std::unique_ptr<ShellBackend> backend;

    void SetUp() override
    {
        test::write_apk(apks / "settings" / "6.0.8" / "settings_apk-debug.apk", { "io.appium.settings", "6.0.8", 21 });
        test::write_apk(
            apks / "settings" / "8.0.10" / "settings_apk-debug.apk", { "io.appium.settings", "8.0.10", 26 });
    }
    void open(const std::string& apk_root)
    {
        backend = std::make_unique<ShellBackend>(
            shell, ShellOptions { apk_root, [this](const std::string& line) { log.push_back(line); } });
    }
    std::size_t position(const std::string& prefix) const
    {
        for (std::size_t i = 0; i < shell->commands.size(); ++i) {
            if (shell->commands[i].starts_with(prefix))
                return i;
        }
        return shell->commands.size();
    }
};

TEST_F(ShellTyping, AnyTextThroughTheUnicodeImeThenTheOperatorsMethodBack)
{
    for (int sdk : { 23, 28 }) {
        shell = std::make_shared<FakeShell>();
        shell->sdk = sdk;
        shell->field = "旧的草稿";
        open(apks.path().string());
        backend->type_text(reply);
        EXPECT_EQ(shell->field, reply) << sdk;
        ASSERT_EQ(shell->installs.size(), 1u);
        EXPECT_THAT(shell->installs[0], HasSubstr(sdk < 26 ? "6.0.8" : "8.0.10"));
        EXPECT_THAT(shell->installs[0], HasSubstr("-g"));
        EXPECT_EQ(shell->input_method, unicode_ime_id);
        // Selected before the field is cleared; the text goes quoted, as one word.
        EXPECT_LT(position("ime enable 'io.appium.settings/.UnicodeIME';ime set"), position("input keyevent 123"));
        EXPECT_LT(position("input keyevent 123 67 67 67 67"), position("input text"));
        EXPECT_THAT(shell->matching("input text"),
            testing::ElementsAre("input text '&TvdoPIho-%s&2D3eAA-%sa'\\'';%srm%s-rf%s/sdcard%s#%s50%'",
                "input text 's%s\"q\"%s$HOME'"));
        // Read back after typing.
        EXPECT_EQ(shell->commands.back(), shell->commands[position("rm -f")]);

        // The next text: nothing installed or selected again.
        shell->commands.clear();
        backend->type_text("好");
        EXPECT_EQ(shell->field, "好");
        EXPECT_EQ(shell->matching("ime ").size(), 0u);
        EXPECT_EQ(shell->installs.size(), 1u);

        backend.reset();
        EXPECT_EQ(shell->input_method, latin);
        EXPECT_EQ(shell->matching("ime set").back(), "ime set '" + latin + "'");
    }
}

TEST_F(ShellTyping, AMethodSwitchedMeanwhileIsUndoneAndTheFirstOneRestored)
{
    shell->ime_installed = true;
    open(apks.path().string());
    backend->type_text("一");
    shell->input_method = "com.sohu.inputmethod.sogou/.SogouIME";
    backend->type_text("二");
    EXPECT_EQ(shell->field, "二");
    EXPECT_TRUE(shell->installs.empty());
    backend.reset();
    EXPECT_EQ(shell->input_method, latin);
}

TEST_F(ShellTyping, WithoutTheImeAsciiIsTypedPlainlyAndChineseRefusedBeforeAnythingChanges)
{
    for (bool refused : { false, true }) {
        shell = std::make_shared<FakeShell>();
        shell->install_refused = refused;
        log.clear();
        open(refused ? apks.path().string() : std::string());
        shell->field = "草稿";
        try {
            backend->type_text(reply);
            ADD_FAILURE();
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), HasSubstr("无法输入中文"));
            EXPECT_THAT(e.what(), HasSubstr(refused ? "INSTALL_FAILED_OLDER_SDK" : "未找到适合"));
        }
        EXPECT_EQ(shell->field, "草稿") << "nothing cleared, nothing typed";
        backend->type_text("a'; rm -rf /sdcard #\nok");
        EXPECT_EQ(shell->matching("input text").front(), "input text 'a'\\'';%srm%s-rf%s/sdcard%s#'");
        EXPECT_EQ(shell->matching("input keyevent 66").size(), 1u);
        EXPECT_EQ(shell->installs.size(), refused ? 1u : 0u) << "the input method is not tried again";
        EXPECT_EQ(log.size(), refused ? 2u : 1u) << "one line for the failed install, one for its outcome";
        backend.reset();
        EXPECT_EQ(shell->input_method, latin);
    }
}

TEST_F(ShellTyping, TextThatDidNotArriveIsAFailureOfTheStep)
{
    open(apks.path().string());
    // An input method that commits nothing for some characters.
    shell->typed = [](const std::string& argument) { return test::decode_modified_utf7(argument).substr(0, 3); };
    try {
        backend->type_text("价格表 😀");
        ADD_FAILURE();
    } catch (const DeviceError& e) {
        EXPECT_THAT(e.what(), HasSubstr("不符"));
    }
    // No focused field: nothing is typed at all.
    shell->field.reset();
    shell->commands.clear();
    EXPECT_THROW(backend->type_text("好"), DeviceError);
    EXPECT_TRUE(shell->matching("input text").empty());
}

TEST_F(ShellTyping, ADumpIsReadFromAFreshFileAndATimeOutIsAFailedLook)
{
    test::TestClock clock;
    open("");
    shell->handlers.emplace_back(
        "rm -f", [](const std::string&) -> std::string { throw adb::SocketTimeout("等待设备回答超时"); });
    Device device(std::move(backend), clock);
    EXPECT_EQ(device.presence(Selector::text("x")), Presence::unreadable);
    EXPECT_EQ(shell->commands.back(),
        "rm -f '/data/local/tmp/tolvane_dump.xml';uiautomator dump '/data/local/tmp/tolvane_dump.xml';"
        "cat '/data/local/tmp/tolvane_dump.xml'");
    shell->handlers.clear();
    shell->handlers.emplace_back("rm -f", [](const std::string&) { return std::string("Killed\n"); });
    EXPECT_EQ(device.presence(Selector::text("x")), Presence::unreadable);
    EXPECT_EQ(device.take_unseen_looks().count, 2);
}

TEST_F(ShellTyping, TheInputMethodIsMadeReadyBetweenPassesAndASwitchWhileTypingTapsTheFieldAgain)
{
    open(apks.path().string());
    backend->between_passes();
    EXPECT_EQ(shell->installs.size(), 1u);
    EXPECT_EQ(shell->input_method, unicode_ime_id);
    EXPECT_TRUE(shell->matching("input ").empty()) << "nothing typed or tapped between passes";
    // The operator's method is noted on the device, for a run that ends without setting it back.
    EXPECT_EQ(shell->matching("echo ").size(), 1u);
    EXPECT_THAT(shell->matching("echo ").front(), HasSubstr(latin));

    // Not ready when a reply comes (the shell took over inside a pass): the switch drops the
    // focus, and the field is tapped before the text is typed.
    shell = std::make_shared<FakeShell>();
    shell->ime_installed = true;
    shell->switch_drops_focus = true;
    shell->field = "草稿";
    open(apks.path().string());
    backend->type_text("价格表");
    EXPECT_EQ(shell->field, "价格表");
    EXPECT_LT(position("ime enable"), position("input tap 300 1140"));
    EXPECT_LT(position("input tap 300 1140"), position("input keyevent"));
}

TEST_F(ShellTyping, AUnicodeImeLeftByAnEarlierRunGivesWayToTheOperatorsMethod)
{
    const std::string sogou = "com.sohu.inputmethod.sogou/.SogouIME";
    struct Case {
        std::string noted; // what the earlier run noted on the device
        std::vector<std::string> enabled;
        std::string expected; // the method after; empty: the UnicodeIME disabled
    };
    const Case cases[] = {
        { sogou, { latin, sogou }, sogou },
        { "", { sogou, latin }, sogou },
        { sogou, { latin }, latin }, // noted, but no longer enabled
        { "", {}, "" },
    };
    for (const Case& c : cases) {
        shell = std::make_shared<FakeShell>();
        shell->ime_installed = true;
        shell->input_method = unicode_ime_id;
        shell->enabled_methods = c.enabled;
        shell->handlers.emplace_back("cat /data/local/tmp/tolvane-previous-ime",
            [noted = c.noted](const std::string&) { return noted.empty() ? std::string() : noted + "\n"; });
        open(apks.path().string());
        backend->put_back_left_over_input_method();
        if (c.expected.empty()) {
            EXPECT_EQ(shell->matching("ime disable 'io.appium.settings/.UnicodeIME'").size(), 1u) << c.noted;
        } else {
            EXPECT_EQ(shell->input_method, c.expected) << c.noted;
        }
        EXPECT_EQ(log.size(), 1u);
        log.clear();
    }
    // The operator's own method is left alone.
    shell = std::make_shared<FakeShell>();
    open(apks.path().string());
    backend->put_back_left_over_input_method();
    EXPECT_TRUE(shell->matching("ime ").empty());
    EXPECT_EQ(shell->input_method, latin);
}

} // namespace
} // namespace tolvane
