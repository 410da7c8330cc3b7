// stats/summary.json as anyone may leave it, and the page made from it: read or refused
// (never a crash, never a count outside 0 to the ceiling), what is read writes back to
// the same text, and the page and the table are made whatever the counts.
#include "engine/run_stats.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check_bounded(const tolvane::RunStats& stats)
{
    for (const auto& [name, day] : stats.days) {
        for (const tolvane::Counts& hour : day.hours) {
            for (const std::int64_t count : hour) {
                if (count < 0 || count > tolvane::max_count)
                    std::abort();
            }
        }
        for (const auto& [chat, times] : day.failed_chats) {
            if (times < 0 || times > tolvane::max_count)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    tolvane::RunStatsReading reading;
    const auto stats = tolvane::parse_run_stats(text, &reading);
    if (!stats) {
        if (reading.problem.empty())
            std::abort();
        return 0;
    }
    check_bounded(*stats);
    const std::string written = tolvane::run_stats_json(*stats);
    const auto again = tolvane::parse_run_stats(written);
    if (!again || tolvane::run_stats_json(*again) != written)
        std::abort();
    (void)tolvane::run_stats_html(*stats);
    (void)tolvane::run_stats_table(*stats);
    return 0;
}
