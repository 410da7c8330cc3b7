// The XML of element trees: escaping of values, element names of classes, the dump and
// the page source.
#include "ui_node.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace phonesim;

namespace {

// Values that take every path of the escaping: markup, line ends, tab, backslash, control
// characters, malformed UTF-8, a surrogate, and characters beyond the first plane.
const std::vector<std::pair<std::string, std::string>> escaping_cases = {
    { "plain text", "plain text" },
    { "a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;" },
    { "line\nbreak\rreturn\ttab\\slash", "line&#10;break&#13;return&#9;tab\\slash" },
    { "\x01"
      "ctl\x7f",
        ".ctl\x7f" },
    { "bad \xff\xfe end", "bad .. end" },
    { "cut \xe4\xbd", "cut .." },
    { "surrogate \xed\xa0\x80!", "surrogate .!" },
    { "中文 😀", "中文 😀" },
    { "", "" },
};

TEST(XmlEscaping, AttributeValuesAreEscapedAndInvalidCharactersBecomeDots)
{
    for (const auto& [value, expected] : escaping_cases) {
        std::string out = "x";
        append_xml_escaped(out, value);
        EXPECT_EQ(out, "x" + expected) << value;
    }
}

TEST(XmlEscaping, ElementNamesOfClasses)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "android.widget.TextView", "android.widget.TextView" },
        { "com.example.Outer$Inner", "com.example.Outer.Inner" },
        { "..a..b..", "a.b" },
        { " a . b\t", "a.b" },
        { "a@#&b", "a.b" },
        { "$", "android.view.View" },
        { "", "android.view.View" },
        { "中.文", "中.文" },
    };
    for (const auto& [cls, expected] : cases)
        EXPECT_EQ(element_name_of(cls), expected) << cls;
}

// Both texts of a window carry every node with its attributes; the page source names
// elements after their classes and closes each with its own name.
TEST(XmlEscaping, DumpAndPageSourceOfTheSameWindow)
{
    auto root = make_window("com.example", { 0, 0, 720, 1280 });
    UiNode& row = root->add("com.example.Outer$Inner", { 0, 0, 720, 128 }, "com.example:id/row", "a<b>");
    row.desc = "行";
    row.add("android.widget.TextView", { 0, 0, 360, 64 }, "com.example:id/name", "张伟").selected = true;
    pugi::xml_document dump, source;
    ASSERT_TRUE(dump.load_string(to_dump_xml(*root).c_str()));
    ASSERT_TRUE(source.load_string(to_source_xml(*root, 720, 1280).c_str()));
    const pugi::xml_node dumped = dump.select_node("//node[@resource-id='com.example:id/name']").node();
    EXPECT_STREQ(dumped.attribute("text").value(), "张伟");
    EXPECT_STREQ(dumped.attribute("selected").value(), "true");
    EXPECT_STREQ(dumped.attribute("bounds").value(), "[0,0][360,64]");
    EXPECT_STREQ(dumped.parent().attribute("text").value(), "a<b>");
    const pugi::xml_node element = source.select_node("//com.example.Outer.Inner/android.widget.TextView").node();
    ASSERT_TRUE(element);
    EXPECT_STREQ(element.attribute("class").value(), "android.widget.TextView");
    EXPECT_STREQ(source.child("hierarchy").attribute("width").value(), "720");
}

} // namespace
