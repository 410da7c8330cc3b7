#pragma once
// What the runs did, counted from the run logs' events: per day and hour the replies sent
// (text, file, album), replies that failed or were left out (with the chats' names),
// friend requests accepted, likes, pop-ups closed, restarts. A run log with an event file
// (run_log.h) is counted from its events (run_events.h); one without, written before
// events were kept, from the words of its lines. Kept in stats/summary.json beside log/,
// which the log clean-up and "清空日志" never touch: every file is read up to where the
// last reading stopped, so counts survive the logs and nothing is counted twice. Bounded:
// the newest 400 days, 50 chat names a day, lines of at most 64 KB (longer ones are
// skipped), and no file read into memory whole.
//
// The customers' messages that no rule answered are kept per day as a table for the
// operator's next rules: the text as written (cut at 200 characters), how often it came
// and from how many chats, at most 200 texts a day (the rest only counted), for the newest
// 30 days. Chat names are not stored there: only a short digest of each, to count distinct
// chats, at most 32 a text and day (chats past those are counted, not told apart).
#include "engine/run_events.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class Counter {
    text_reply,
    file_reply,
    album_reply,
    failed_reply,
    skipped_reply, // the newest message had no text
    unmatched, // no rule of the workbook matched
    accepted,
    friend_failure,
    like,
    like_failure,
    popup_closed,
    restart,
    run_error,
    id_healed, // an element found under a new id for the rest of its run
    retried_reply, // a failed reply tried again
    recovered_reply, // a failed reply that reached its customer at last
    given_up_reply, // a failed reply given up on: the operator answers by hand
};
inline constexpr std::size_t counter_count = 17;

// The counter of a reply sent of that kind.
Counter sent_counter(ReplyKind kind);

// The counter's key in summary.json and its Chinese label.
const char* counter_key(Counter counter);
const char* counter_label(Counter counter);

using Counts = std::array<std::int64_t, counter_count>;

// The ceiling of every count read from summary.json: a trillion, far past what a run
// counts, and low enough that the sums of 400 days of 24 hours stay exact.
inline constexpr std::int64_t max_count = 1'000'000'000'000;
// a + b, held at the limits of std::int64_t instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// One text that no rule answered, on one day.
struct Unanswered {
    std::int64_t times = 0;
    std::set<std::uint32_t> chats; // digests of the chats' names (chat_digest)
    std::int64_t more_chats = 0; // asks from chats past the kept digests
};

// The digest that stands for a chat's name in the unanswered table.
std::uint32_t chat_digest(std::string_view chat);

// The unanswered table's bounds: texts a day, chat digests a text and day, days kept.
inline constexpr std::size_t max_unanswered_texts = 200;
inline constexpr std::size_t max_unanswered_chats = 32;
inline constexpr int unanswered_days = 30;
// The text as the table keeps it: cut at 200 characters, bytes that are not UTF-8 as U+FFFD.
std::string unanswered_key(std::string_view text);

struct DayStats {
    std::array<Counts, 24> hours {};
    // Chats whose reply failed, with how often.
    std::map<std::string, std::int64_t> failed_chats;
    // Messages no rule answered, by text; those past the day's bound only counted.
    std::map<std::string, Unanswered> unanswered;
    std::int64_t unanswered_rest = 0;
    Counts total() const;
};

// A row of the unanswered table over a period.
struct UnansweredRow {
    std::string text;
    std::int64_t times = 0;
    std::int64_t chats = 0; // 0 when only logs without chat names told of it
};
struct UnansweredTable {
    std::string first_day, last_day; // the period, "YYYY-MM-DD"
    std::vector<UnansweredRow> rows; // most asked first
    std::int64_t rest = 0; // messages of the period not among the rows
};

// How far a run log or an event file has been read, and (in a log counted by its words)
// the reply whose outcome its next lines tell.
struct LogProgress {
    std::uint64_t offset = 0;
    std::optional<Counter> pending_kind;
    std::string pending_day;
    int pending_hour = 0;
    bool pending_failed = false;
    bool pending_named = false; // its failure's chat is counted
    // The contact's message of the last lookup line, until its outcome is told (cut).
    std::string pending_message;
    // The last line began a lookup line whose message went on over more lines: the reply
    // follows on one of them.
    bool asking = false;
};

struct RunStats {
    std::map<std::string, DayStats> days; // by "YYYY-MM-DD"
    std::map<std::string, LogProgress> logs; // by run log file name

    // Counts one event (run_stats_events.cpp: each event's count).
    void add_event(const StoredEvent& event);
    // Counts one line of a run log without events by its words ("{timestamp} [线程-{id}]
    // {message}"); other lines (continuations of a message that held a line break) count
    // nothing.
    void add_line(std::string_view line, LogProgress& progress);
    // Reads the rest of one run log by its words.
    void read_log(const std::filesystem::path& file);
    // Reads the rest of one event file.
    void read_events(const std::filesystem::path& file);
    // Reads every run log of the folder, each by its event file when it has one, and
    // forgets the files that are gone.
    void read_log_folder(const std::filesystem::path& folder);
    // One more of the counter in the day's hour.
    void count(const std::string& day, int hour, Counter counter);
    // One more failed reply of the chat on the day (the name cut to 60 bytes; beyond 50
    // names a day, counted together as "（其他对话）").
    void count_failed_chat(const std::string& day, std::string_view chat);
    // One more message that no rule answered, from the chat (empty: not known).
    void count_unanswered(const std::string& day, std::string_view text, std::string_view chat);
    // Drops the oldest days beyond the bound.
    void bound();
};

// Adds `more` to the day's entry for the text (kept as unanswered_key), within the bounds.
void add_unanswered(DayStats& day, const std::string& key, const Unanswered& more);
// Empties the unanswered table of every day older than the newest 30.
void bound_unanswered(std::map<std::string, DayStats>& days);

// The `limit` most asked texts of the `days` days up to the newest day counted.
UnansweredTable unanswered_table(const RunStats& stats, int days, std::size_t limit);

// Calls `line` with every whole line of the file after the progress's offset (without its
// line break; lines over 64 KB are skipped) and moves the offset past them: a line still
// being written is read next time, whole.
void read_whole_lines(
    const std::filesystem::path& file, LogProgress& progress, const std::function<void(std::string_view)>& line);

inline constexpr const char* stats_folder_name = "stats";
inline constexpr const char* summary_file_name = "summary.json";
inline constexpr const char* summary_page_name = "统计.html";

// What reading summary.json found besides the figures.
struct RunStatsReading {
    std::string problem; // why the text is no summary (Chinese), when it is none
    std::size_t refused = 0; // counts left out: negative, fractional or not numbers
};

// summary.json as text and back. A text that is not what this program wrote reads as
// nothing, and `reading` says why: past 16 MB, 8 levels of nesting or 400,000 values
// (checked before parsing), not JSON, or a structure of another shape. A count that is
// no whole number from 0 is left out alone (and counted in `reading`); a larger one is
// held at max_count.
std::string run_stats_json(const RunStats& stats);
std::optional<RunStats> parse_run_stats(const std::string& text, RunStatsReading* reading = nullptr);

// Reads stats/summary.json, reads the log folder on, writes the file again (whole, never
// in place: platform/files.h). A summary.json that cannot be read (empty, too large, not
// a summary) is kept as summary.json.bad-YYYYMMDD-HHMMSS, never overwriting an earlier
// one, and counting starts anew from the run logs on disk; one whose counts were partly
// left out is copied under such a name. Each of these is one Chinese line to `say`.
// Throws FileError when the folder or the file cannot be written. Serialized within the
// process.
RunStats update_run_stats(const std::filesystem::path& log_folder, const std::filesystem::path& stats_folder,
    const std::function<void(const std::string&)>& say = {});

// The figures as a plain-text table: one row per day (newest last), the column totals,
// the failed chats.
std::string run_stats_table(const RunStats& stats);
// The unanswered table as plain text: the `limit` most asked texts of the last `days` days.
std::string unanswered_text(const RunStats& stats, int days, std::size_t limit);
// A page that stands alone (styles and charts inline, no script): the totals, a bar chart
// per day and one per hour of the newest day, the failed chats, the unanswered questions
// of the newest day, 7 and 30 days.
std::string run_stats_html(const RunStats& stats);
// Writes that page to stats_folder/统计.html (whole, never in place) and returns its path.
// Throws FileError.
std::filesystem::path write_run_stats_page(const std::filesystem::path& stats_folder, const RunStats& stats);

} // namespace tolvane
