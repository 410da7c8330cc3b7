#pragma once
// The pages of the digest benchmark, also digested by the formats tests (which check that
// the early stop gives the whole page's digest on each): a release-notes page as a blog
// engine renders it, of any size, and pages made to hurt. Plain C++.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::bench {

// Head with scripts and styles, a nav, the article with its versions (headings, lists,
// paragraphs with inline markup, entities, the odd unclosed paragraph), a sidebar and a
// footer; at least `bytes` long.
inline std::string release_notes_page(std::size_t bytes)
{
    std::string page = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>更新日志</title>"
                       "<style>.entry-content p{margin:0 0 1em}</style><script>var site={\"theme\":\"light\"};</script>"
                       "</head><body><header><nav class=\"menu\"><ul><li><a href=\"/\">首页</a></li>"
                       "<li><a href=\"/tolvane_guide/\">快速教程</a></li></ul></nav></header><main id=\"content\">"
                       "<article class=\"post\"><div class=\"entry-content clearfix\">";
    int version = 0;
    while (page.size() < bytes) {
        ++version;
        page += "<h4 id=\"v" + std::to_string(version) + "\">Tolvane 1." + std::to_string(version)
            + ".0 <small>2026-03-01</small></h4>\n<ul class=\"changes\">";
        for (int item = 0; item < 6; ++item)
            page += "<li>修复&nbsp;<b>自动回复</b>在第 " + std::to_string(item)
                + " 条消息时的<strong>重复发送</strong>问题 &amp; 提升 <i>稳定性</i></li>\n";
        page += "</ul><p>本次更新　<u>建议所有用户</u>安装。<!-- 内部备注 "
                "-->感谢反馈！\n<p>下载后解压覆盖旧版本目录。</p>";
    }
    page += "</div></article></main><aside><div class=\"widget\"><p>最新文章</p></div></aside>"
            "<footer><p>版权所有</p></footer></body></html>";
    return page;
}

inline constexpr std::string_view hostile_kinds[]
    = { "nested_div", "nested_b", "unclosed_p", "unclosed_p_b", "nested_table", "formatting_runs", "distinct_b" };

// A page of one hostile kind inside a content container, at least `bytes` long.
inline std::string hostile_page(std::string_view kind, std::size_t bytes)
{
    std::string piece;
    if (kind == "nested_div")
        piece = "<div>";
    else if (kind == "nested_b")
        piece = "<b>粗";
    else if (kind == "unclosed_p")
        piece = "<p>x";
    else if (kind == "unclosed_p_b")
        piece = "<p><b>";
    else if (kind == "nested_table")
        piece = "<table><tr><td>";
    else if (kind == "formatting_runs")
        piece = "<p><b><i><u><a href=x>";
    std::string page = "<div class=\"entry-content\">";
    for (int i = 0; page.size() < bytes; ++i)
        page += kind == "distinct_b" ? "<p><b class=" + std::to_string(i) + ">" : piece;
    return page;
}

} // namespace tolvane::bench
