#include "device/device_backend.h"
#include "device/ui_tree.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// As `uiautomator dump /dev/tty` prints it on a 720x1280 emulator (one line, index gaps,
// an inner class with '$').
const char* dump = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">"
                   "<node index=\"0\" text=\"\" resource-id=\"\" class=\"android.widget.FrameLayout\" "
                   "package=\"com.android.gallery3d\" "
                   "content-desc=\"\" checkable=\"false\" checked=\"false\" clickable=\"false\" enabled=\"true\" "
                   "focusable=\"false\" "
                   "focused=\"false\" scrollable=\"false\" long-clickable=\"false\" password=\"false\" "
                   "selected=\"false\" bounds=\"[0,0][720,1280]\">"
                   "<node index=\"2\" text=\"\" resource-id=\"\" class=\"android.widget.ListView\" "
                   "package=\"com.android.gallery3d\" "
                   "content-desc=\"\" clickable=\"false\" enabled=\"true\" bounds=\"[400,50][720,400]\">"
                   "<node index=\"0\" text=\"幻灯片\" class=\"android.widget.LinearLayout\" clickable=\"true\" "
                   "bounds=\"[400,50][720,130]\"/>"
                   "<node index=\"1\" text=\"\" class=\"android.widget.LinearLayout\" clickable=\"true\" "
                   "bounds=\"[400,130][720,210]\"/>"
                   "<node index=\"3\" text=\"\" class=\"android.widget.LinearLayout\" clickable=\"true\" "
                   "bounds=\"[400,210][720,290]\">"
                   "<node index=\"0\" text=\"\" class=\"android.widget.LinearLayout\" bounds=\"[400,210][720,290]\">"
                   "<node index=\"0\" text=\"刷新\" resource-id=\"android:id/title\" "
                   "class=\"android.widget.RelativeLayout\" clickable=\"false\" "
                   "bounds=\"[410,220][710,280]\"/></node></node></node>"
                   "<node index=\"3\" text=\"\" content-desc=\"更多选项\" class=\"android.widget.ImageButton\" "
                   "clickable=\"true\" bounds=\"[640,40][720,120]\"/>"
                   "<node index=\"4\" text=\"\" class=\"com.tencent.mm.ui.base$Inner View\" bounds=\"[0,0][1,1]\"/>"
                   "</node></hierarchy>";

TEST(UiTree, RenamesNodesByClassForXPathSteps)
{
    UiTree tree = UiTree::parse(dump);
    auto refresh = tree.select(compile_xpath(XPath("//android.widget.ListView/android.widget.LinearLayout[3]/"
                                                   "android.widget.LinearLayout[1]/android.widget.RelativeLayout[1]")));
    ASSERT_EQ(refresh.size(), 1u);
    ElementInfo info = UiTree::info(refresh[0]);
    EXPECT_EQ(info.text, "刷新");
    EXPECT_EQ(info.class_name, "android.widget.RelativeLayout");
    EXPECT_EQ(info.bounds, (Bounds { 410, 220, 710, 280 }));
    EXPECT_EQ(tree.select(compile_xpath(XPath("//com.tencent.mm.ui.base.Inner.View"))).size(), 1u);
    EXPECT_EQ(tree.select(Selector::description("更多选项")).size(), 1u);
    EXPECT_TRUE(UiTree::info(tree.select(Selector::description("更多选项"))[0]).clickable);
}

TEST(UiTree, ElementNamesFromClasses)
{
    struct Case {
        const char* cls;
        const char* name;
    } cases[] = {
        { "android.widget.TextView", "android.widget.TextView" },
        { " a$b@c#d&e ", "a.b.c.d.e" },
        { "$$x..y$", "x.y" },
        { "", "node" },
        { "$", "node" },
        { "1abc", "node" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(element_name_for_class(c.cls), c.name) << c.cls;
}

TEST(UiTree, WhatIsNotAWholeTreeIsAFailedLook)
{
    std::string whole = dump;
    const std::string not_trees[] = {
        whole.substr(0, whole.size() - 20), // killed part-way
        "ERROR: could not get idle state.\n", // a screen that never settles
        "Killed\n",
        "",
        "<hierarchy><node></hierarchy>", // broken markup
        "<?xml version='1.0' ?><other></other></hierarchy>",
    };
    for (const auto& text : not_trees)
        EXPECT_THROW(UiTree::parse(text), LookFailed) << text;
    EXPECT_NO_THROW(UiTree::parse(whole + "\r\n"));
}

TEST(UiTree, Bounds)
{
    EXPECT_EQ(parse_bounds("[0,1180][180,1280]"), (Bounds { 0, 1180, 180, 1280 }));
    EXPECT_EQ(parse_bounds("[-5,0][10,10]"), (Bounds { -5, 0, 10, 10 }));
    for (const char* bad : { "", "[0,0][1,1", "[0,0]", "[a,0][1,1]", "[0,0][1,1]x" })
        EXPECT_FALSE(parse_bounds(bad)) << bad;
}

} // namespace
} // namespace tolvane
