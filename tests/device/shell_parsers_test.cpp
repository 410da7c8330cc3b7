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

TEST(ShellParsers, InputStepsKeepAsciiExactAndRefuseChinese)
{
    auto steps = input_steps("a'; rm -rf /sdcard #");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].text, "a';%srm%s-rf%s/sdcard%s#");

    steps = input_steps("50%s off\nok");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].text, "50%");
    EXPECT_EQ(steps[1].text, "s%soff");
    EXPECT_EQ(steps[2].keycode, 66);
    EXPECT_EQ(steps[3].text, "ok");

    for (const char* text : { "价格表 😀", "café", "a\x01" }) {
        try {
            input_steps(text);
            ADD_FAILURE() << text;
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("无法输入"));
        }
    }
    EXPECT_TRUE(input_steps("").empty());
}

} // namespace
} // namespace tolvane::shell
