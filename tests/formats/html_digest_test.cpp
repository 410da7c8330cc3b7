#include "formats/html_digest.h"
#include "formats/html_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

struct DigestCase {
    const char* name;
    std::string html;
    std::optional<std::string> digest;
};

std::string page(const std::string& container)
{
    return "<!DOCTYPE html><html><head><title>更新日志</title></head><body><header><p>站点导航</p></header>" + container
        + "<footer><p>版权所有</p></footer></body></html>";
}

std::string paragraphs(int count, int first = 1)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "<p>第" + std::to_string(i) + "条</p>";
    return text;
}

std::string joined_paragraphs(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "\n第" : "第") + std::to_string(i) + "条";
    return text;
}

class HtmlDigest : public ::testing::TestWithParam<DigestCase> { };

TEST_P(HtmlDigest, ExtractsEntries)
{
    EXPECT_EQ(html_digest(GetParam().html), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmlDigest,
    ::testing::Values(
        // The trimmed pieces join without a space, and the bold word is an entry of its own.
        DigestCase { "bold_inside_paragraph", page("<div class=\"entry-content\"><p>Hello <b>world</b></p></div>"),
            "Helloworld\nworld" },
        DigestCase { "list_items_start_with_line_break",
            page("<div class=\"entry-content\"><ul><li>修复</li><li>新增</li></ul></div>"), "\n修复\n\n新增" },
        DigestCase { "empty_paragraph_counts", page("<div class=\"entry-content\"><p></p><p>a</p></div>"), "\na" },
        DigestCase { "thirty_paragraphs_keep_twenty", page("<div class=\"entry-content\">" + paragraphs(30) + "</div>"),
            joined_paragraphs(20) },
        DigestCase { "twenty_entries_across_nesting",
            page("<div class=\"entry-content\">" + paragraphs(19) + "<p>x<b>y</b></p></div>"),
            joined_paragraphs(19) + "\nxy" },
        DigestCase { "no_digest_element_gives_empty_digest",
            page("<div class=\"entry-content\"><span>只有文字</span><div>块</div></div>"), "" },
        DigestCase {
            "h4_first", page("<div class=\"entry-content\"><h4>1.0.0</h4><p>说明</p></div>"), "\n1.0.0\n说明" },
        DigestCase { "class_container_after_id_container",
            page("<div id=\"content\"><p>旧</p></div><div class=\"post entry-content\"><p>新</p></div>"), "新" },
        DigestCase { "class_container_before_id_container",
            page("<div class=\"entry-content\"><p>新</p></div><div id=\"content\"><p>旧</p></div>"), "新" },
        DigestCase { "id_container_when_no_class_container",
            page("<div class=\"entry\"><p>不是</p></div><div id=\"content\"><p>是</p></div>"), "是" },
        DigestCase { "class_must_be_a_whole_class_name",
            page("<div class=\"entry-contents\"><p>不是</p></div><div id=\"content\"><p>是</p></div>"), "是" },
        DigestCase { "no_container", page("<div class=\"main\"><p>正文</p></div>"), std::nullopt },
        DigestCase {
            "container_must_be_a_div", page("<section class=\"entry-content\"><p>正文</p></section>"), std::nullopt },
        // Unclosed paragraphs end where the next one starts; the unclosed bold runs on.
        DigestCase {
            "unclosed_tags", page("<div class=\"entry-content\"><p>一<p>二<b>粗<p>三</div>"), "一\n二粗\n粗\n三\n三" },
        DigestCase { "unicode_white_space_trimmed",
            page("<div class=\"entry-content\"><p>\u00a0 修复\u3000</p><p>\t\n</p><i>\u2003a b\u2009</i></div>"),
            "修复\n\na b" },
        DigestCase { "elements_nested_three_deep",
            page("<div class=\"entry-content\"><li><strong><u>重要</u></strong> 说明</li></div>"),
            "\n重要说明\n重要\n重要" },
        DigestCase { "comments_are_not_text", page("<div class=\"entry-content\"><p>a<!-- 注释 -->b</p></div>"), "ab" },
        DigestCase { "text_outside_digest_elements_ignored",
            page("<div class=\"entry-content\">散文<p>段落</p><h3>标题</h3></div>"), "段落" }),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

TEST(HtmlDigest, DeeplyNestedPageDoesNotExhaustTheStack)
{
    std::string html = "<div class=\"entry-content\">";
    for (int i = 0; i < 100000; ++i)
        html += "<span>";
    html += "<p>深处</p></div>";
    // The paragraph's tag lies past the nesting cut: its text stays, outside any entry.
    EXPECT_EQ(html_digest(html), "");
}

TEST(TrimUnicodeSpace, TrimsOnlyTheEnds)
{
    EXPECT_EQ(trim_unicode_space("\u3000\u00a0 a \u3000 b\u202f\r\n"), "a \u3000 b");
    EXPECT_EQ(trim_unicode_space(" \u200b "), "\u200b"); // zero-width space is not white space
    EXPECT_EQ(trim_unicode_space("\xff a \xfe"), "\xff a \xfe");
    EXPECT_EQ(trim_unicode_space("  "), "");
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(HtmlNesting, DeepNestingIsCutAtTheBoundWithItsTextKept)
{
    const std::string html = "<div class=\"entry-content\">" + repeated("<div>", 20000) + "<p>深处</p>"
        + repeated("</div>", 20000) + "<p>之后</p></div>";
    const NestingCut cut = cut_deep_nesting(html);
    EXPECT_EQ(cut.deepest, NestingLimits {}.max_depth);
    EXPECT_EQ(cut.dropped, 20001 + 1 - NestingLimits {}.max_depth); // the divs and the <p> past the bound
    EXPECT_EQ(html_digest(html), "之后"); // the deep paragraph's tag went, its text stays
}

TEST(HtmlNesting, RealPagesAreNotCut)
{
    // Thousands of siblings whose end tags are implied, none of them nested.
    const std::string pages[] = {
        "<div class=\"entry-content\">" + repeated("<p>段落", 3000) + "</div>",
        "<ul>" + repeated("<li>修复", 3000) + "</ul><dl>" + repeated("<dt>a<dd>b", 2000) + "</dl>",
        "<table>" + repeated("<tr><td>1<td>2", 2000) + "</table><select>" + repeated("<option>x", 2000) + "</select>",
        "<div>" + repeated("<p>a<div>b</div>", 2000) + "</div>" + repeated("<a href=x>链接", 2000),
        "<script>" + repeated("<div>", 2000) + "</script><style>" + repeated("<p>", 2000) + "</style><p>a</p>",
        "<p title='<div>'>x</p><!-- " + repeated("<div>", 2000) + " -->" + repeated("<br><img src=a>", 2000),
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page.substr(0, 60));
        const NestingCut cut = cut_deep_nesting(page);
        EXPECT_EQ(cut.dropped, 0u);
        EXPECT_TRUE(cut.html == page);
        EXPECT_LT(cut.deepest, 10u);
    }
}

TEST(HtmlDigest, EntriesAreCutAtTheirLength)
{
    // Nested bold runs: each entry would hold the text of all the runs inside it.
    std::string html = "<div class=\"entry-content\">";
    for (int i = 0; i < 5000; ++i)
        html += "<b>粗体文字" + std::to_string(i);
    const std::string digest = html_digest(html).value();
    EXPECT_LE(digest.size(), digest_entry_limit * (digest_entry_length * 3 + 4));
    const auto first = digest.substr(0, digest.find('\n'));
    EXPECT_EQ(first.substr(first.size() - 3), "…");
    EXPECT_EQ(first.rfind("粗体文字0", 0), 0u);
}

} // namespace
} // namespace tolvane
