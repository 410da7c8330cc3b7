// stats/summary.json as outside input: whatever it holds, the counts stay bounded, a file
// that cannot be read is kept under a name of its own and said, and the page is made.
#include "engine/run_log.h"
#include "engine/run_stats.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace tolvane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const char* const one_like_log = "2026-12-16 09:00:01 [线程-1] 点赞+1\n";

std::vector<fs::path> kept_files(const fs::path& folder)
{
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("summary.json.bad-"))
            kept.push_back(entry.path());
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::int64_t likes(const RunStats& stats)
{
    std::int64_t sum = 0;
    for (const auto& entry : stats.days)
        sum += entry.second.total()[static_cast<std::size_t>(Counter::like)];
    return sum;
}

} // namespace

TEST(RunStatsFile, SummaryThatCannotBeReadIsKeptSaidAndCountedAgainFromTheLogs)
{
    const std::string sound = "{\"format\": 1, \"days\": {}, \"logs\": {}}";
    std::string flat_array = "[0";
    for (int n = 0; n < 400000; ++n)
        flat_array += ",0";
    flat_array += "]";
    const std::pair<std::string, std::string> cases[] = {
        { "", "文件是空的" },
        { "{ not json", "不是有效的 JSON" },
        { sound.substr(0, sound.size() / 2), "不是有效的 JSON" },
        { std::string(100000, '[') + std::string(100000, ']'), "嵌套超过 8 层" },
        { flat_array, "值的个数超过 400000" },
        { "{\"format\": 1, \"days\": [], \"logs\": {}}", "缺少 days 或 logs" },
        { "{\"format\": 1, \"days\": {\"2026-12-16\": {\"hours\": {\"25\": {}}}}, \"logs\": {}}", "时段 25" },
        { "{\"format\": 1, \"days\": {}, \"logs\": {\"debug.log\": {\"offset\": -1}}}", "读取位置不是非负整数" },
        { "[1e999]", "不是有效的 JSON" },
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(why);
        test::TempDir dir;
        test::write_file(dir / "log" / "debug_2026-12-16_09-00-00.log", one_like_log);
        test::write_file(dir / "stats" / "summary.json", text);
        std::vector<std::string> said;
        const RunStats stats
            = update_run_stats(dir / "log", dir / "stats", [&](const std::string& line) { said.push_back(line); });
        EXPECT_EQ(likes(stats), 1);
        const auto kept = kept_files(dir / "stats");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(test::read_file(kept[0]), text);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_THAT(said[0], StartsWith("统计文件 " + (dir / "stats" / "summary.json").string() + " 无法读取（"));
        EXPECT_THAT(said[0], HasSubstr(why));
        EXPECT_THAT(
            said[0], HasSubstr("已保留为 " + kept[0].filename().string() + "；统计按磁盘上现有的运行日志重新计算"));
        EXPECT_TRUE(parse_run_stats(test::read_file(dir / "stats" / "summary.json")).has_value());
    }
}

TEST(RunStatsFile, KeptFilesAreNeverOverwritten)
{
    test::TempDir dir;
    for (const char* text : { "first bad", "second bad", "third bad" }) {
        test::write_file(dir / "stats" / "summary.json", text);
        update_run_stats(dir / "log", dir / "stats");
    }
    std::vector<std::string> kept;
    for (const fs::path& file : kept_files(dir / "stats"))
        kept.push_back(test::read_file(file));
    std::sort(kept.begin(), kept.end());
    EXPECT_THAT(kept, ElementsAre("first bad", "second bad", "third bad"));
}

// Counts are whole numbers from 0 held at a ceiling; anything else is left out alone.
TEST(RunStatsFile, CountsAreBoundedEntryByEntry)
{
    const std::string text = R"({"format": 1, "logs": {}, "days": {"2026-12-16": {"hours": {"9": {
        "like": 9000000000000000000, "accepted": 18446744073709551615, "text_reply": 1e300, "file_reply": -5,
        "album_reply": "7", "restart": 2.5, "popup_closed": 3}},
        "failed_chats": {"王芳": -1, "李四": 3, "张三": 1e20}}}})";
    RunStatsReading reading;
    const std::optional<RunStats> stats = parse_run_stats(text, &reading);
    ASSERT_TRUE(stats.has_value()) << reading.problem;
    EXPECT_EQ(reading.refused, 6u);
    const Counts& hour = stats->days.at("2026-12-16").hours[9];
    const auto at = [&](Counter counter) { return hour[static_cast<std::size_t>(counter)]; };
    EXPECT_EQ(at(Counter::like), max_count);
    EXPECT_EQ(at(Counter::accepted), max_count);
    EXPECT_EQ(at(Counter::popup_closed), 3);
    for (Counter refused : { Counter::text_reply, Counter::file_reply, Counter::album_reply, Counter::restart })
        EXPECT_EQ(at(refused), 0);
    EXPECT_EQ(stats->days.at("2026-12-16").failed_chats, (std::map<std::string, std::int64_t> { { "李四", 3 } }));
    EXPECT_THAT(run_stats_html(*stats), HasSubstr("1000000000000"));

    // The file keeps what was read and says what was left out; the original stays beside it.
    test::TempDir dir;
    test::write_file(dir / "stats" / "summary.json", text);
    std::vector<std::string> said;
    update_run_stats(dir / "log", dir / "stats", [&](const std::string& line) { said.push_back(line); });
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], HasSubstr("中有 6 个计数不是非负整数，已忽略；原文件已保留为 summary.json.bad-"));
    ASSERT_EQ(kept_files(dir / "stats").size(), 1u);
    EXPECT_EQ(test::read_file(kept_files(dir / "stats")[0]), text);
}

// The chart's scale is found for any count a summary may hold, the largest included.
TEST(RunStatsFile, PageIsMadeForTheLargestCounts)
{
    RunStats stats;
    for (const char* day : { "2026-12-15", "2026-12-16" }) {
        for (Counts& hour : stats.days[day].hours)
            hour.fill(std::numeric_limits<std::int64_t>::max());
    }
    const std::string page = run_stats_html(stats);
    EXPECT_THAT(page, HasSubstr("<svg"));
    EXPECT_THAT(page, HasSubstr(std::to_string(std::numeric_limits<std::int64_t>::max())));
    EXPECT_THAT(page, ::testing::Not(HasSubstr("-9223372036854775808")));
    EXPECT_THAT(run_stats_table(stats), HasSubstr("9223372036854775807"));
}

// What the summary said at the start of a run reaches the run (and its pane).
TEST(RunStatsFile, RunLogHandsOnWhatTheSummarySaid)
{
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 12, 16, 12, 0, 0));
    test::write_file(dir / "stats" / "summary.json", "");
    RunLog run_log(dir / "log", clock);
    run_log.keep_stats_in(dir / "stats");
    ASSERT_FALSE(run_log.open_for_run().has_value());
    const std::vector<std::string> notes = run_log.take_stats_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], HasSubstr("无法读取（文件是空的）"));
    EXPECT_TRUE(run_log.take_stats_notes().empty());
}
