#include "../../bench/digest_pages.h" // the benchmark's pages, digested here too
#include "formats/html_digest.h"
#include "formats/html_nesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

std::vector<DigestCase> digest_cases()
{
    return {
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
            page("<div class=\"entry-content\">散文<p>段落</p><h3>标题</h3></div>"), "段落" },
    };
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmlDigest, ::testing::ValuesIn(digest_cases()),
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

// The early stop: the digest of every page, stopped early or not, is the whole page's.

namespace tolvane {
namespace {

std::string entry_content(const std::string& inside)
{
    return page("<div class=\"entry-content\">" + inside + "</div>");
}

// Pages whose markup after the first entries still changes the digest, or seems to.
std::vector<std::pair<std::string, std::string>> pages_whose_end_matters()
{
    const std::string twenty = paragraphs(20);
    return {
        // A class container after an id container wins, however the class is written.
        { "class_container_after_settled_id_container",
            page("<div id=\"content\">" + twenty + "</div><p>其他</p><div class=\"entry-content\"><p>新</p></div>") },
        { "class_written_with_character_references",
            page("<div id=\"content\">" + twenty + "</div><div class=\"entry&#45;content\"><p>新</p></div>") },
        { "class_written_with_hex_reference",
            page("<div id=\"content\">" + twenty + "</div><div class=\"&#x65;ntry-content\"><p>新</p></div>") },
        { "id_container_alone", page("<div id=\"content\">" + paragraphs(25) + "</div>" + paragraphs(5, 30)) },
        // A bold element around the container is closed late: the parser rebuilds the
        // container's content under a copy of it.
        { "bold_around_container_closed_late",
            "<body><p>前言</p><b><div class=\"entry-content\">" + twenty + "</div>" + paragraphs(3, 40) + "</b>" },
        { "italic_around_container_closed_late",
            "<body>x<i><div class=\"entry-content\">" + twenty + "</div></i></body>" },
        { "link_around_container_closed_late",
            "<body>x<a href=\"/\"><div class=\"entry-content\">" + twenty + "</div>" + paragraphs(3, 40) + "</a>" },
        { "bold_inside_container_around_entries", entry_content("<b>" + twenty + "</b>" + paragraphs(2, 50)) },
        { "bold_closed_out_of_order", entry_content("<b>1<p>2<i>3</i>" + twenty + "</b>4</p>") },
        // Content misplaced in a table is moved in front of it.
        { "paragraph_moved_out_of_table",
            entry_content("<table><tr><td>" + twenty + "</td></tr><p>搬到表格前面</p></table>") },
        { "text_moved_out_of_table", entry_content("<table>" + twenty + "<tr><td>格</td></tr>前面</table>") },
        // A frameset replaces a body that has no text yet.
        { "frameset_after_empty_entries",
            "<html><body><div class=\"entry-content\">" + std::string(40, ' ') +
                [] {
                    std::string empty;
                    for (int i = 0; i < 20; ++i)
                        empty += "<p></p>";
                    return empty;
                }()
                + "</div><frameset><frame src=\"a\"></frameset>" },
        { "few_entries_then_more_containers",
            entry_content(paragraphs(3)) + page("<div class=\"entry-content\">" + paragraphs(5, 10) + "</div>") },
        { "first_entry_holds_everything", entry_content("<li>" + twenty + paragraphs(30, 21) + "</li>") },
        { "unclosed_paragraphs", entry_content([] {
             std::string text;
             for (int i = 0; i < 40; ++i)
                 text += "<p>段" + std::to_string(i) + "<b>粗";
             return text;
         }()) },
        { "entries_in_select_and_svg",
            entry_content("<select><option>" + twenty + "</select><svg><b>" + twenty + "</b></svg>" + twenty) },
        { "entries_in_template", entry_content("<template>" + twenty + "</template>" + twenty) },
        { "end_tags_in_script_and_comment",
            entry_content(paragraphs(19) + "<script>document.write('</p><p>x')</script><!-- </p> --><p>末</p>"
                + paragraphs(5, 30)) },
        { "unclosed_comment_after_entries", entry_content(twenty + "<!-- 注释没有结束 <p>不是</p>") },
        { "unclosed_entry_at_page_end", entry_content(paragraphs(19) + "<p>最后一条没有结束") },
        { "uppercase_tags", page("<DIV CLASS=\"entry-content\">" + paragraphs(25) + "</DIV>") },
        { "container_closed_by_stray_end_tags", entry_content(paragraphs(2) + "</div></div></div>" + paragraphs(30)) },
        { "entries_with_plaintext", entry_content(paragraphs(5) + "<plaintext><p>文字</p>" + paragraphs(30)) },
    };
}

TEST(HtmlDigestEarlyStop, GivesTheWholePagesDigest)
{
    std::vector<std::pair<std::string, std::string>> pages = pages_whose_end_matters();
    for (const DigestCase& test_case : digest_cases())
        pages.emplace_back(test_case.name, test_case.html);
    pages.emplace_back("release_notes_small", bench::release_notes_page(20 * 1024));
    pages.emplace_back("release_notes_1_mb", bench::release_notes_page(1000 * 1024));
    for (const std::string_view kind : bench::hostile_kinds)
        pages.emplace_back("hostile_" + std::string(kind), bench::hostile_page(kind, 256 * 1024));
    for (const auto& [name, html] : pages) {
        for (const std::size_t entries : { std::size_t { 20 }, std::size_t { 3 } }) {
            SCOPED_TRACE(name + ", " + std::to_string(entries) + " entries");
            EXPECT_EQ(html_digest(html, entries), html_digest_of_whole_page(html, entries));
        }
    }
}

// Latin-1 to UTF-8: an encoding that keeps ASCII as it is, as the decoder must.
std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

TEST(HtmlDigestEarlyStop, DecodesOnlyWhatItParses)
{
    const std::string tail = repeated("<p>\xe9t\xe9 " + std::string(200, 'x') + "</p>", 5000); // 1 MB
    struct Page {
        const char* name;
        std::string html;
        bool stops_early;
    };
    const Page pages[] = {
        { "settled_in_the_first_entries",
            "<body><div class=\"entry-content\"><p>caf\xe9</p>" + paragraphs(25) + "</div>" + tail, true },
        { "container_at_the_end", "<body>" + tail + "<div class=\"entry-content\"><p>caf\xe9</p></div>", false },
        { "class_container_after_the_id_one",
            "<body><div id=\"content\">" + paragraphs(25) + "</div>" + tail
                + "<div class=\"entry-content\"><p>\xe9</p>",
            false },
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        std::size_t decoded = 0;
        const auto digest = html_digest(page.html, digest_entry_limit, [&](std::string_view part) {
            decoded = std::max(decoded, part.size());
            return latin1_to_utf8(part);
        });
        EXPECT_EQ(digest, html_digest_of_whole_page(latin1_to_utf8(page.html)));
        if (page.stops_early)
            EXPECT_LT(decoded, 4096u);
        else
            EXPECT_EQ(decoded, page.html.size());
    }
}

} // namespace
} // namespace tolvane
