#include "device/shell_parsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane::shell {
namespace {

TEST(ShellParsers, HierarchyWithoutTheDumpMessage)
{
    std::string tree = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\"></hierarchy>";
    EXPECT_EQ(extract_hierarchy(tree + "UI hierchary dumped to: /dev/tty\n"), tree);
    EXPECT_EQ(extract_hierarchy("\n" + tree), tree);
    // Not a whole tree: handed on unchanged so that the tree parser rejects it.
    EXPECT_EQ(extract_hierarchy("ERROR: could not get idle state.\n"), "ERROR: could not get idle state.\n");
    EXPECT_EQ(extract_hierarchy(tree.substr(0, 60)), tree.substr(0, 60));
}

TEST(ShellParsers, WmSizeOverrideWins)
{
    EXPECT_EQ(parse_wm_size("Physical size: 720x1280\n"), (ScreenSize { 720, 1280 }));
    EXPECT_EQ(parse_wm_size("Physical size: 1080x1920\r\nOverride size: 720x1184\r\n"), (ScreenSize { 720, 1184 }));
    EXPECT_THROW(parse_wm_size("/system/bin/sh: wm: not found\n"), DeviceError);
}

TEST(ShellParsers, FocusedPackage)
{
    struct Case {
        const char* output;
        std::optional<std::string> package;
    } cases[] = {
        { "  mCurrentFocus=Window{3c1f2a1 u0 com.tencent.mm/com.tencent.mm.ui.LauncherUI}\n"
          "  mFocusedApp=AppWindowToken{a2b token=Token{c3 ActivityRecord{d4 u0 com.tencent.mm/.ui.LauncherUI t12}}}\n",
            "com.tencent.mm" },
        // A dialog without app window: the focused app still tells.
        { "  mCurrentFocus=null\n  mFocusedApp=AppWindowToken{a2b token=Token{c3 ActivityRecord{d4 u0 "
          "com.android.gallery3d/.app.GalleryActivity t3}}}\n",
            "com.android.gallery3d" },
        { "    mResumedActivity: ActivityRecord{5e6 u0 com.android.launcher3/.Launcher t1}\n",
            "com.android.launcher3" },
        { "  ResumedActivity: ActivityRecord{5e6 u0 com.tencent.mm/.ui.LauncherUI t9}\n", "com.tencent.mm" },
        { "  mCurrentFocus=null\n  mFocusedApp=null\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_focused_package(c.output), c.package) << c.output;
}

TEST(ShellParsers, MonkeyOutputTellsTheOutcome)
{
    EXPECT_TRUE(monkey_started(
        "  bash arg: -p\n  bash arg: com.tencent.mm\nEvents injected: 1\n## Network stats: elapsed time=16ms\n"));
    EXPECT_FALSE(monkey_started("** No activities found to run, monkey aborted.\n"));
    EXPECT_FALSE(monkey_started(""));
}

TEST(ShellParsers, VersionsNumbersAndInputMethods)
{
    EXPECT_EQ(
        parse_version_name("    versionCode=1 minSdk=21 targetSdk=28\n    versionName=10.6.6\n    splits=[base]\n"),
        "10.6.6");
    EXPECT_EQ(parse_version_name("Unable to find package: io.appium.uiautomator2.server\n"), "");

    EXPECT_EQ(parse_integer("23\r\n"), 23);
    EXPECT_EQ(parse_integer(" 28 "), 28);
    for (const char* bad : { "", "\n", "2a", "99999999999", "Q" })
        EXPECT_EQ(parse_integer(bad), std::nullopt) << bad;

    const char* list = "com.android.inputmethod.latin/.LatinIME\r\nio.appium.settings/.UnicodeIME\r\n";
    EXPECT_TRUE(lists_input_method(list, "io.appium.settings/.UnicodeIME"));
    EXPECT_FALSE(lists_input_method(list, "io.appium.settings/.Unicode"));
    EXPECT_FALSE(lists_input_method("", "io.appium.settings/.UnicodeIME"));
}

} // namespace
} // namespace tolvane::shell
