// The run summary's table of messages that no rule answered: counting, bounds, and the
// table over a period.
#include "engine/run_stats.h"

#include "formats/utf8.h"

#include <algorithm>
#include <chrono>

namespace tolvane {

namespace {

constexpr std::size_t max_text_chars = 200;

// "YYYY-MM-DD" as a day count; nothing for another text.
std::optional<std::chrono::sys_days> day_number(std::string_view day)
{
    if (day.size() != 10 || day[4] != '-' || day[7] != '-')
        return std::nullopt;
    int parts[3] = {};
    const std::size_t starts[3] = { 0, 5, 8 }, lengths[3] = { 4, 2, 2 };
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < lengths[i]; ++k) {
            const char c = day[starts[i] + k];
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    const std::chrono::year_month_day date { std::chrono::year(parts[0]),
        std::chrono::month(static_cast<unsigned>(parts[1])), std::chrono::day(static_cast<unsigned>(parts[2])) };
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date);
}

} // namespace

std::uint32_t chat_digest(std::string_view chat)
{
    // FNV-1a: enough to tell a few dozen chats apart, and no name can be read back.
    std::uint32_t hash = 2166136261u;
    for (const char c : chat) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string unanswered_key(std::string_view text)
{
    // Bytes that are not UTF-8 become U+FFFD, so the key reads back as it was written.
    std::string key;
    std::size_t chars = 0;
    while (!text.empty() && chars < max_text_chars) {
        char32_t code = 0;
        std::size_t length = decode_utf8_front(text, code);
        if (length == 0) {
            code = 0xFFFD;
            length = 1;
        }
        append_utf8(key, code);
        text.remove_prefix(length);
        ++chars;
    }
    return key;
}

void add_unanswered(DayStats& day, const std::string& key, const Unanswered& more)
{
    const auto found = day.unanswered.find(key);
    if (found == day.unanswered.end() && day.unanswered.size() >= max_unanswered_texts) {
        day.unanswered_rest = std::min(saturating_add(day.unanswered_rest, more.times), max_count);
        return;
    }
    Unanswered& kept = day.unanswered[key];
    kept.times = std::min(saturating_add(kept.times, more.times), max_count);
    kept.more_chats = std::min(saturating_add(kept.more_chats, more.more_chats), max_count);
    for (const std::uint32_t chat : more.chats) {
        if (kept.chats.count(chat))
            continue;
        if (kept.chats.size() < max_unanswered_chats)
            kept.chats.insert(chat);
        else
            kept.more_chats = std::min(saturating_add(kept.more_chats, 1), max_count);
    }
}

void RunStats::count_unanswered(const std::string& day, std::string_view text, std::string_view chat)
{
    Unanswered one;
    one.times = 1;
    if (!chat.empty())
        one.chats.insert(chat_digest(chat));
    add_unanswered(days[day], unanswered_key(text), one);
}

void bound_unanswered(std::map<std::string, DayStats>& days)
{
    if (days.empty())
        return;
    const auto newest = day_number(days.rbegin()->first);
    for (auto& [name, day] : days) {
        const auto number = day_number(name);
        if (!newest || !number || *newest - *number >= std::chrono::days(unanswered_days)) {
            day.unanswered.clear();
            day.unanswered_rest = 0;
        }
    }
}

UnansweredTable unanswered_table(const RunStats& stats, int days, std::size_t limit)
{
    UnansweredTable table;
    if (stats.days.empty() || days < 1)
        return table;
    table.last_day = stats.days.rbegin()->first;
    const auto newest = day_number(table.last_day);
    struct Sum {
        std::int64_t times = 0;
        std::set<std::uint32_t> chats;
        std::int64_t more_chats = 0;
    };
    std::map<std::string, Sum> sums;
    for (auto it = stats.days.rbegin(); it != stats.days.rend(); ++it) {
        const auto number = day_number(it->first);
        if (!newest || !number || *newest - *number >= std::chrono::days(days))
            break;
        table.first_day = it->first;
        table.rest = saturating_add(table.rest, it->second.unanswered_rest);
        for (const auto& [text, entry] : it->second.unanswered) {
            Sum& sum = sums[text];
            sum.times = saturating_add(sum.times, entry.times);
            sum.chats.insert(entry.chats.begin(), entry.chats.end());
            sum.more_chats = saturating_add(sum.more_chats, entry.more_chats);
        }
    }
    for (auto& [text, sum] : sums) {
        table.rows.push_back(UnansweredRow {
            text, sum.times, saturating_add(static_cast<std::int64_t>(sum.chats.size()), sum.more_chats) });
    }
    std::stable_sort(table.rows.begin(), table.rows.end(), [](const UnansweredRow& a, const UnansweredRow& b) {
        return a.times != b.times ? a.times > b.times : a.chats > b.chats;
    });
    if (table.rows.size() > limit) {
        for (std::size_t i = limit; i < table.rows.size(); ++i)
            table.rest = saturating_add(table.rest, table.rows[i].times);
        table.rows.resize(limit);
    }
    return table;
}

} // namespace tolvane
