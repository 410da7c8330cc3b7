// The run summary as a console table and as a page that stands alone.
#include "engine/run_stats.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace tolvane {

namespace {

constexpr std::size_t days_in_charts = 31;

// Columns wide enough for a console: a Chinese character takes two.
std::size_t display_width(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        width += byte < 0x80 ? 1 : 2;
    }
    return width;
}

std::string pad_left(const std::string& text, std::size_t width)
{
    const std::size_t shown = display_width(text);
    return std::string(width > shown ? width - shown : 0, ' ') + text;
}

std::string html_escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string table_row(const std::string& first, const Counts& counts)
{
    std::string row = first + std::string(first.size() < 12 ? 12 - display_width(first) : 1, ' ');
    for (std::size_t k = 0; k < counter_count; ++k)
        row += " " + pad_left(std::to_string(counts[k]), display_width(counter_label(static_cast<Counter>(k))));
    return row + "\n";
}

std::string table_head(const std::string& first)
{
    std::string row = first + std::string(12 - display_width(first), ' ');
    for (std::size_t k = 0; k < counter_count; ++k)
        row += std::string(" ") + counter_label(static_cast<Counter>(k));
    return row + "\n";
}

Counts sum(const Counts& a, const Counts& b)
{
    Counts total = a;
    for (std::size_t k = 0; k < counter_count; ++k)
        total[k] = saturating_add(total[k], b[k]);
    return total;
}

std::string failed_chats_text(const std::map<std::string, std::int64_t>& chats)
{
    std::string text;
    for (const auto& [chat, times] : chats)
        text += (text.empty() ? "" : "，") + chat + " ×" + std::to_string(times);
    return text;
}

struct Series {
    Counter counter;
    const char* colour;
};

// Bars of the series stacked per label, with a scale, a legend and a tooltip per part.
std::string bar_chart(const std::string& title, const std::vector<std::string>& labels,
    const std::vector<Counts>& values, const std::vector<Series>& series)
{
    const int width = 760, height = 240, left = 44, right = 10, top = 34, bottom = 34;
    std::int64_t highest = 1;
    for (const Counts& counts : values) {
        std::int64_t stacked = 0;
        for (const Series& s : series)
            stacked = saturating_add(stacked, counts[static_cast<std::size_t>(s.counter)]);
        highest = std::max(highest, stacked);
    }
    // A scale of four steps of a round size: 1, 2 or 5 times a power of ten, up to what
    // four steps of std::int64_t can hold, and the largest quarter beyond.
    const std::int64_t step = [highest] {
        for (std::int64_t magnitude = 1; magnitude <= std::numeric_limits<std::int64_t>::max() / 40; magnitude *= 10) {
            for (std::int64_t factor : { 1, 2, 5 }) {
                if (factor * magnitude * 4 >= highest)
                    return factor * magnitude;
            }
        }
        return std::numeric_limits<std::int64_t>::max() / 4;
    }();
    const std::int64_t scale = step * 4;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    const double slot = labels.empty() ? plot_w : plot_w / static_cast<double>(labels.size());
    std::ostringstream svg;
    svg << "<h3>" << html_escape(title) << "</h3>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
        << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\">\n";
    double legend_x = left;
    for (const Series& s : series) {
        svg << "<rect x=\"" << legend_x << "\" y=\"8\" width=\"12\" height=\"12\" fill=\"" << s.colour
            << "\"/><text x=\"" << legend_x + 16 << "\" y=\"19\" font-size=\"12\">" << counter_label(s.counter)
            << "</text>\n";
        legend_x += 24 + 13.0 * static_cast<double>(display_width(counter_label(s.counter)));
    }
    for (int tick = 0; tick <= 4; ++tick) {
        const double y = top + plot_h - plot_h * tick / 4.0;
        svg << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << y << "\" y2=\"" << y
            << "\" stroke=\"#ddd\"/><text x=\"" << left - 6 << "\" y=\"" << y + 4
            << "\" font-size=\"11\" text-anchor=\"end\">" << step * tick << "</text>\n";
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const double x = left + slot * static_cast<double>(i) + slot * 0.15;
        double base = top + plot_h;
        for (const Series& s : series) {
            const std::int64_t value = values[i][static_cast<std::size_t>(s.counter)];
            if (value == 0)
                continue;
            const double h = plot_h * static_cast<double>(value) / static_cast<double>(scale);
            base -= h;
            svg << "<rect x=\"" << x << "\" y=\"" << base << "\" width=\"" << slot * 0.7 << "\" height=\"" << h
                << "\" fill=\"" << s.colour << "\"><title>" << html_escape(labels[i]) << ' ' << counter_label(s.counter)
                << ' ' << value << "</title></rect>\n";
        }
        // Every label when they fit, else every few.
        const std::size_t every = labels.size() > 16 ? (labels.size() + 15) / 16 : 1;
        if (i % every == 0)
            svg << "<text x=\"" << x + slot * 0.35 << "\" y=\"" << height - bottom + 16
                << "\" font-size=\"11\" text-anchor=\"middle\">" << html_escape(labels[i]) << "</text>\n";
    }
    svg << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << top + plot_h << "\" y2=\""
        << top + plot_h << "\" stroke=\"#888\"/>\n</svg>\n";
    return svg.str();
}

const std::vector<std::pair<const char*, std::vector<Series>>>& chart_groups()
{
    static const std::vector<std::pair<const char*, std::vector<Series>>> groups {
        { "已发送的回复",
            { { Counter::text_reply, "#4CAF50" }, { Counter::file_reply, "#2196F3" },
                { Counter::album_reply, "#FF9800" } } },
        { "没有发出的回复",
            { { Counter::failed_reply, "#E53935" }, { Counter::skipped_reply, "#9E9E9E" },
                { Counter::unmatched, "#BDBDBD" } } },
        { "好友与点赞", { { Counter::accepted, "#7E57C2" }, { Counter::like, "#EC407A" } } },
        { "弹窗、重新开始与异常",
            { { Counter::popup_closed, "#26A69A" }, { Counter::restart, "#FFB300" },
                { Counter::run_error, "#6D4C41" } } },
    };
    return groups;
}

// A text of the unanswered table on one line: its line breaks and tabs shown as marks.
std::string one_line(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "⏎";
        else if (c == '\r' || c == '\t')
            out += ' ';
        else
            out += c;
    }
    return out;
}

constexpr std::size_t unanswered_on_page = 50;

std::string period_text(const UnansweredTable& table)
{
    return table.first_day == table.last_day ? table.last_day : table.first_day + " 至 " + table.last_day;
}

// The most asked unanswered texts of the newest day, 7 and 30 days, each a table that opens
// on a click (no script).
std::string unanswered_html(const RunStats& stats)
{
    std::ostringstream html;
    html << "<h2>没有规则回答的问题</h2>\n<p>客户发来、自动回复配置中没有任何规则匹配的消息（没有文字的消息另计为"
            "“无文字未回复”）。把常问的问题加进自动回复配置的第一列，下次就会自动回复。</p>\n";
    const std::pair<int, const char*> periods[]
        = { { 1, "最近 1 天" }, { 7, "最近 7 天" }, { unanswered_days, "最近 30 天" } };
    bool first = true;
    for (const auto& [days, title] : periods) {
        const UnansweredTable table = unanswered_table(stats, days, unanswered_on_page);
        html << "<details" << (first ? " open" : "") << ">\n<summary>" << title << "（"
             << html_escape(period_text(table)) << "）</summary>\n";
        first = false;
        if (table.rows.empty() && table.rest == 0) {
            html << "<p>这段时间没有无匹配规则的消息。</p>\n</details>\n";
            continue;
        }
        html << "<table class=\"questions\">\n<tr><th>问题</th><th>次数</th><th>对话数</th></tr>\n";
        for (const UnansweredRow& row : table.rows) {
            html << "<tr><td>" << html_escape(row.text) << "</td><td>" << row.times << "</td><td>"
                 << (row.chats > 0 ? std::to_string(row.chats) : "—") << "</td></tr>\n";
        }
        html << "</table>\n";
        if (table.rest > 0)
            html << "<p>另有 " << table.rest << " 条消息未列出。</p>\n";
        html << "</details>\n";
    }
    return html.str();
}

} // namespace

std::string unanswered_text(const RunStats& stats, int days, std::size_t limit)
{
    const UnansweredTable table = unanswered_table(stats, days, limit);
    if (table.rows.empty() && table.rest == 0)
        return "没有无匹配规则的消息" + (table.last_day.empty() ? std::string() : "（" + period_text(table) + "）")
            + "。\n";
    std::string text = "没有规则回答的问题（" + period_text(table) + "，共 " + std::to_string(table.rows.size())
        + " 条，按次数排列）：\n" + pad_left("次数", 8) + pad_left("对话数", 8) + "  问题\n";
    for (const UnansweredRow& row : table.rows) {
        text += pad_left(std::to_string(row.times), 8) + pad_left(row.chats > 0 ? std::to_string(row.chats) : "-", 8)
            + "  " + one_line(row.text) + "\n";
    }
    if (table.rest > 0)
        text += "另有 " + std::to_string(table.rest) + " 条消息未列出。\n";
    if (std::any_of(table.rows.begin(), table.rows.end(), [](const UnansweredRow& row) { return row.chats == 0; }))
        text += "（对话数为“-”：较早的运行日志不记录对话。）\n";
    return text;
}

std::string run_stats_table(const RunStats& stats)
{
    if (stats.days.empty())
        return "还没有统计数据（运行日志中没有可统计的记录）。\n";
    std::string text = table_head("日期");
    Counts total {};
    for (const auto& [name, day] : stats.days) {
        const Counts counts = day.total();
        text += table_row(name, counts);
        total = sum(total, counts);
    }
    text += table_row("合计", total);
    const auto& [newest_name, newest] = *stats.days.rbegin();
    text += "\n" + newest_name + " 每小时：\n" + table_head("时段");
    for (std::size_t hour = 0; hour < 24; ++hour) {
        const Counts& counts = newest.hours[hour];
        if (std::any_of(counts.begin(), counts.end(), [](std::int64_t n) { return n != 0; }))
            text += table_row((hour < 10 ? "0" : "") + std::to_string(hour) + ":00", counts);
    }
    bool any_failed = false;
    for (const auto& [name, day] : stats.days) {
        if (day.failed_chats.empty())
            continue;
        if (!any_failed)
            text += "\n回复失败的对话：\n";
        any_failed = true;
        text += name + "  " + failed_chats_text(day.failed_chats) + "\n";
    }
    return text;
}

std::string run_stats_html(const RunStats& stats)
{
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Tolvane 运行统计</title>\n<style>\n"
            "body { font-family: 'Microsoft YaHei', sans-serif; margin: 24px; color: #222; }\n"
            "table { border-collapse: collapse; margin: 8px 0 24px; font-size: 13px; }\n"
            "th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: right; }\n"
            "th:first-child, td:first-child { text-align: left; }\n"
            ".cards { display: flex; flex-wrap: wrap; gap: 12px; }\n"
            ".card { border: 1px solid #4CAF50; border-radius: 6px; padding: 8px 14px; min-width: 90px; }\n"
            ".card b { display: block; font-size: 22px; }\n"
            "table.questions td:first-child { white-space: pre-wrap; max-width: 600px; }\n"
            "summary { cursor: pointer; margin: 6px 0; }\n"
            "</style>\n</head>\n<body>\n<h1>Tolvane 运行统计</h1>\n";
    if (stats.days.empty()) {
        page << "<p>还没有统计数据（运行日志中没有可统计的记录）。</p>\n</body>\n</html>\n";
        return page.str();
    }
    Counts total {};
    for (const auto& entry : stats.days)
        total = sum(total, entry.second.total());
    page << "<p>" << html_escape(stats.days.begin()->first) << " 至 " << html_escape(stats.days.rbegin()->first)
         << "</p>\n<div class=\"cards\">\n";
    for (std::size_t k = 0; k < counter_count; ++k)
        page << "<div class=\"card\">" << counter_label(static_cast<Counter>(k)) << "<b>" << total[k] << "</b></div>\n";
    page << "</div>\n";

    std::vector<std::string> day_labels;
    std::vector<Counts> day_values;
    auto first = stats.days.begin();
    if (stats.days.size() > days_in_charts)
        std::advance(first, static_cast<long>(stats.days.size() - days_in_charts));
    for (auto it = first; it != stats.days.end(); ++it) {
        day_labels.push_back(it->first.substr(5));
        day_values.push_back(it->second.total());
    }
    page << "<h2>每天</h2>\n";
    for (const auto& [title, series] : chart_groups())
        page << bar_chart(title, day_labels, day_values, series);

    const auto& [newest_name, newest] = *stats.days.rbegin();
    std::vector<std::string> hour_labels;
    std::vector<Counts> hour_values(newest.hours.begin(), newest.hours.end());
    for (int hour = 0; hour < 24; ++hour)
        hour_labels.push_back(std::to_string(hour));
    page << "<h2>" << html_escape(newest_name) << " 每小时</h2>\n";
    for (const auto& [title, series] : chart_groups())
        page << bar_chart(title, hour_labels, hour_values, series);

    page << "<h2>每天的数字</h2>\n<table>\n<tr><th>日期</th>";
    for (std::size_t k = 0; k < counter_count; ++k)
        page << "<th>" << counter_label(static_cast<Counter>(k)) << "</th>";
    page << "<th>回复失败的对话</th></tr>\n";
    for (const auto& [name, day] : stats.days) {
        const Counts counts = day.total();
        page << "<tr><td>" << html_escape(name) << "</td>";
        for (std::int64_t n : counts)
            page << "<td>" << n << "</td>";
        page << "<td>" << html_escape(failed_chats_text(day.failed_chats)) << "</td></tr>\n";
    }
    page << "</table>\n" << unanswered_html(stats) << "</body>\n</html>\n";
    return page.str();
}

} // namespace tolvane
