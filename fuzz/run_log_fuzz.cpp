// The run-log reader on any log: a log read in two goes (its end written after the first
// reading, as a running program appends) counts what it counts when read at once, and its
// summary reads back and makes a page.
#include "engine/run_stats.h"
#include "scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = fuzz::scratch_folder() / "log";
    static const std::filesystem::path log = folder / "debug_2026-12-16_09-00-00.log";
    std::filesystem::create_directories(folder);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    fuzz::put(log, bytes);
    tolvane::RunStats whole;
    whole.read_log_folder(folder);

    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    fuzz::put(log, bytes.substr(0, cut));
    tolvane::RunStats parts;
    parts.read_log_folder(folder);
    // Through summary.json between the two readings, as the next start would.
    auto reread = tolvane::parse_run_stats(tolvane::run_stats_json(parts));
    if (!reread)
        std::abort();
    fuzz::put(log, bytes.substr(cut), "ab");
    reread->read_log_folder(folder);
    // Names that are not UTF-8 are written replaced, so the two can differ only there.
    if (tolvane::run_stats_json(*reread) != tolvane::run_stats_json(whole)) {
        for (const auto& [name, day] : whole.days) {
            const auto other = reread->days.find(name);
            if (other == reread->days.end() || other->second.total() != day.total())
                std::abort();
        }
    }
    (void)tolvane::run_stats_html(whole);
    return 0;
}
