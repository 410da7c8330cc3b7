// The XML of element trees: escaping of values, element names of classes, and the page
// source written straight as JSON string text.
#include "ui_node.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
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
    { "line\nbreak\rreturn\ttab\\slash", "line&#10;break&#13;return\ttab\\slash" },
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

// The page source as JSON text must be the page source XML, escaped: a JSON parser reading
// it back gets the XML byte for byte.
TEST(XmlEscaping, PageSourceAsJsonTextIsTheEscapedXml)
{
    static const std::vector<std::string> classes
        = { "android.widget.FrameLayout", "com.example.Outer$Inner", "..odd..", "", "quote\"back\\slash" };
    auto root = make_ui_tree("com.example");
    std::size_t k = 0;
    for (const auto& [value, escaped] : escaping_cases) {
        UiNode& n = root->add(
            classes[k % classes.size()], { 0, static_cast<int>(k) * 10, 720, 1280 }, "com.example:id/x", value);
        n.desc = value;
        n.add(classes[(k + 1) % classes.size()], { -5, 0, 10, 20 }).selected = true;
        ++k;
    }
    const std::string xml = to_source_xml(*root, 720, 1280);
    std::string json = "\"";
    append_source_json(json, *root, 720, 1280);
    json += '"';
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), xml);
    std::string escaped = "\"";
    append_json_escaped(escaped, xml);
    escaped += '"';
    EXPECT_EQ(json, escaped);
}

// The words a node's class, package and id make are kept and written again: a deep tree of
// more classes than are kept at once must still close each element with its own name, and
// a name that changed in place (same address, other text) must not bring back the old one.
TEST(XmlEscaping, EveryElementIsClosedWithItsOwnNameAndNamesAreNeverTakenFromAnotherNode)
{
    std::vector<std::string> classes;
    for (int k = 0; k < 700; ++k)
        classes.push_back("com.example.Deep" + std::to_string(k));
    const auto write = [&] {
        auto root = make_ui_tree("com.example");
        UiNode* at = root.get();
        for (const std::string& cls : classes)
            at = &at->add(cls, { 0, 0, 720, 1280 }, "com.example:id/x");
        return std::pair(to_source_xml(*root, 720, 1280), to_dump_xml(*root));
    };
    const auto check = [&](const std::pair<std::string, std::string>& texts) {
        pugi::xml_document source, dump;
        ASSERT_TRUE(source.load_string(texts.first.c_str()));
        ASSERT_TRUE(dump.load_string(texts.second.c_str()));
        pugi::xml_node element = source.child("hierarchy").first_child().first_child();
        pugi::xml_node node = dump.child("hierarchy").child("node").child("node");
        for (const std::string& cls : classes) {
            ASSERT_EQ(std::string(element.name()), cls);
            EXPECT_EQ(std::string(element.attribute("class").value()), cls);
            EXPECT_EQ(std::string(node.attribute("class").value()), cls);
            element = element.first_child();
            node = node.child("node");
        }
    };
    check(write());
    for (std::string& cls : classes)
        cls.back() = cls.back() == '9' ? '0' : static_cast<char>(cls.back() + 1);
    check(write());
}

} // namespace
