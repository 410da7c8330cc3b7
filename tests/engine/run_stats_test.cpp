// The run summary counted from run logs: a log with events by its events, one written before
// events were kept by its lines' words (what each line counts, a reply that fails after it
// was asked for), files read on where the last reading stopped, the summary outliving the
// log clean-up, the bounds on hostile logs, and the page.
#include "engine/line_format.h"
#include "engine/run_log.h"
#include "engine/run_stats.h"
#include "platform/error.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using namespace tolvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string line(const std::string& time, const std::string& message)
{
    return "2026-12-16 " + time + " [线程-140213] " + message + "\n";
}

std::int64_t count(const RunStats& stats, const std::string& day, int hour, Counter counter)
{
    auto found = stats.days.find(day);
    return found == stats.days.end() ? 0 : found->second.hours[hour][static_cast<std::size_t>(counter)];
}

std::int64_t total(const RunStats& stats, Counter counter)
{
    std::int64_t sum = 0;
    for (const auto& entry : stats.days)
        sum += entry.second.total()[static_cast<std::size_t>(counter)];
    return sum;
}

const std::string day = "2026-12-16";

// What a counter of the day's hour should be.
struct Expected {
    int hour;
    Counter counter;
    std::int64_t count;
};

void expect_counts(const RunStats& stats, std::initializer_list<Expected> expected)
{
    for (const Expected& e : expected)
        EXPECT_EQ(count(stats, day, e.hour, e.counter), e.count) << counter_key(e.counter) << " at " << e.hour;
}

// One cycle of every kind: three replies of each form, one that fails with its chat named,
// one file that is missing, a message without text, a message no rule matches.
std::string busy_log()
{
    return line("09:00:01", "1") + line("09:00:02", "找到新消息，处理最新消息...")
        + line("09:00:03", "最新消息内容: 价格, 自动回复内容: 九块九") + line("09:00:04", "--找到自动回复: 九块九")
        + line("09:00:05", "--返回对话列表...")
        // The contact's own text holds the separator and an album mark: the reply decides.
        + line("09:00:06", "最新消息内容: 看, 自动回复内容: $$, 自动回复内容: 价格表##price.pdf")
        + line("09:00:07", "--返回对话列表...") + line("09:00:08", "最新消息内容: 图, 自动回复内容: $$相册")
        + line("09:00:09", "--返回对话列表...") + line("09:00:10", "最新消息内容: 合同, 自动回复内容: ##合同.docx")
        + line("09:00:11", "未找到要发送的文件：合同.docx")
        + line("09:00:12", "自动回复失败（王芳）：未找到要发送的文件：合同.docx")
        + line("09:00:13", "最新消息内容: 多行\n第二行, 自动回复内容: 好的") + line("09:00:14", "--返回对话列表...")
        + line("09:00:15", "最新消息内容: 你好, 自动回复内容: 无") + line("09:00:16", "--未找到自动回复内容")
        + line("09:00:17", "最新消息没有文字（图片、语音或新版微信隐藏了文字），不自动回复")
        + line("10:00:01", "通过好友申请+1") + line("10:00:02", "通过好友申请+1")
        + line("10:00:03", "处理好友申请失败：设备断开") + line("10:00:04", "点赞+1") + line("10:00:05", "已点过赞")
        + line("10:00:06", "点赞失败：找不到菜单") + line("10:00:07", "关闭弹窗：微信新版本")
        + line("10:00:08", "运行异常结束：设备断开") + line("10:00:09", "60 秒后自动重新开始（今天第 1 次）")
        + line("10:00:10", "自动回复失败（李雷）：输入框不见了");
}

} // namespace

TEST(RunStats, ALogWithEventsIsCountedByItsEventsNeverByItsWords)
{
    using namespace events;
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 12, 16, 9, 0, 0));
    RunLog log(dir / "log", clock);
    ASSERT_FALSE(log.open_for_run().has_value());
    // As the run's sink writes an event: its line, if any, and its stored form.
    auto say = [&](const RunEvent& event) {
        const auto line = line_of(event);
        log.write_event(
            line ? std::optional(make_line(clock.now(), 7, line->text)) : std::nullopt, event_json(event, clock.now()));
    };
    say(ReplyLookedUp { "张伟", "价格", "九块九" });
    say(ReplySent { "张伟", ReplyKind::text });
    // Looked up as a file reply, never sent: the words would have counted it as sent.
    say(ReplyLookedUp { "王芳", "合同", "##合同.docx" });
    say(FileNotFound { "王芳", "合同.docx" });
    say(FileNameMissing { "李娜", "资料##" });
    say(NoRule { "陈静", "运费多少" });
    say(Liked {});
    // A line worded like a counted one but no event: counted nowhere.
    log.write(make_line(clock.now(), 7, "点赞+1"));
    clock.advance(1h);
    say(RequestAccepted {});
    say(RunEnded { "设备已断开" });
    say(RestartScheduled { 60, 1 });
    // A failed reply tried twice more: recovered once, given up once.
    say(ReplyRetried { "赵强", 2 });
    say(ReplyRecovered { "赵强", false });
    say(ReplyRetried { "孙丽", 3 });
    say(ReplyGivenUp { "孙丽" });

    RunStats stats;
    stats.read_log_folder(dir / "log");
    expect_counts(stats,
        {
            { 9, Counter::text_reply, 1 },
            { 9, Counter::file_reply, 0 },
            { 9, Counter::failed_reply, 2 },
            { 9, Counter::unmatched, 1 },
            { 9, Counter::like, 1 },
            { 10, Counter::accepted, 1 },
            { 10, Counter::run_error, 1 },
            { 10, Counter::restart, 1 },
            { 10, Counter::retried_reply, 2 },
            { 10, Counter::recovered_reply, 1 },
            { 10, Counter::given_up_reply, 1 },
        });
    EXPECT_EQ(stats.days.at(day).failed_chats, (std::map<std::string, std::int64_t> { { "王芳", 1 }, { "李娜", 1 } }));

    // Read on through summary.json: the new event once, the old ones never again.
    say(Liked {});
    RunStats again = parse_run_stats(run_stats_json(stats)).value();
    again.read_log_folder(dir / "log");
    again.read_log_folder(dir / "log");
    EXPECT_EQ(total(again, Counter::like), 2);
    EXPECT_EQ(total(again, Counter::text_reply), 1);

#ifndef _WIN32
    // The event file deleted by hand (Windows lets nobody delete it while the run writes
    // it): the log's later lines are counted by their words, the earlier ones never.
    fs::remove(RunLog::event_file_of(log.path()));
    log.write(make_line(clock.now(), 7, "点赞+1"));
    again.read_log_folder(dir / "log");
    EXPECT_EQ(total(again, Counter::like), 3);
    EXPECT_EQ(total(again, Counter::text_reply), 1);
#endif
}

// `tolvane-cli report` prints a column per counter under its label: a label with a space
// would read as two columns to anyone who splits the table on spaces (the soak does).
TEST(RunStats, EachLabelIsOneWordOfTheTable)
{
    for (std::size_t i = 0; i < counter_count; ++i) {
        const std::string label = counter_label(static_cast<Counter>(i));
        EXPECT_FALSE(label.empty());
        EXPECT_EQ(label.find_first_of(" \t"), std::string::npos) << label;
    }
}

TEST(RunStats, EachLineCountsWhatItSays)
{
    test::TempDir dir;
    test::write_file(dir / "log" / "debug_2026-12-16_09-00-00.log", busy_log());
    RunStats stats;
    stats.read_log_folder(dir / "log");
    struct Case {
        int hour;
        Counter counter;
        std::int64_t expected;
    } cases[] = {
        { 9, Counter::text_reply, 2 }, // 九块九 and 好的 (a message over two lines)
        { 9, Counter::file_reply, 1 }, // price.pdf; 合同.docx failed
        { 9, Counter::album_reply, 1 }, { 9, Counter::failed_reply, 1 }, // two lines, one failed reply
        { 9, Counter::unmatched, 1 }, { 9, Counter::skipped_reply, 1 }, { 10, Counter::accepted, 2 },
        { 10, Counter::friend_failure, 1 }, { 10, Counter::like, 1 }, { 10, Counter::like_failure, 1 },
        { 10, Counter::popup_closed, 1 }, { 10, Counter::run_error, 1 }, { 10, Counter::restart, 1 },
        { 10, Counter::failed_reply, 1 }, // a failure with no reply asked for in its pass
    };
    for (const Case& c : cases)
        EXPECT_EQ(count(stats, day, c.hour, c.counter), c.expected) << counter_key(c.counter) << " at " << c.hour;
    EXPECT_EQ(stats.days.at(day).failed_chats, (std::map<std::string, std::int64_t> { { "王芳", 1 }, { "李雷", 1 } }));
}

TEST(RunStats, ALogIsReadOnFromWhereTheLastReadingStopped)
{
    test::TempDir dir;
    const fs::path log = dir / "log" / "debug_2026-12-16_09-00-00.log";
    // The second line is still being written: it is counted once it is whole.
    test::write_file(log, line("09:00:01", "点赞+1") + "2026-12-16 09:00:02 [线程-1] 点赞");
    RunStats stats;
    stats.read_log_folder(dir / "log");
    EXPECT_EQ(total(stats, Counter::like), 1);
    {
        std::ofstream more(log, std::ios::app | std::ios::binary);
        more << "+1\n" << line("09:00:03", "最新消息内容: 合同, 自动回复内容: ##合同.docx");
    }
    // Through summary.json, as another process would: the pending file reply is kept.
    RunStats again = parse_run_stats(run_stats_json(stats)).value();
    again.read_log_folder(dir / "log");
    EXPECT_EQ(total(again, Counter::like), 2);
    EXPECT_EQ(total(again, Counter::file_reply), 1);
    {
        std::ofstream more(log, std::ios::app | std::ios::binary);
        more << line("09:00:04", "自动回复失败（王芳）：发送失败");
    }
    RunStats third = parse_run_stats(run_stats_json(again)).value();
    third.read_log_folder(dir / "log");
    third.read_log_folder(dir / "log"); // nothing new: nothing counted twice
    EXPECT_EQ(total(third, Counter::like), 2);
    EXPECT_EQ(total(third, Counter::file_reply), 0);
    EXPECT_EQ(total(third, Counter::failed_reply), 1);
}

TEST(RunStats, CountsOutliveTheLogCleanUpAndTheEmptying)
{
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 12, 16, 12, 0, 0));
    const fs::path old_log = dir / "log" / "debug_2026-12-16_09-00-00.log";
    test::write_file(old_log, line("09:00:01", "点赞+1"));
    fs::last_write_time(old_log, std::chrono::file_clock::from_sys(clock.now() - 2h));
    RunLog run_log(dir / "log", clock);
    run_log.keep_stats_in(dir / "stats");
    ASSERT_FALSE(run_log.open_for_run().has_value());
    EXPECT_FALSE(fs::exists(old_log));
    run_log.write_event(
        "2026-12-16 12:00:01 [线程-1] 通过好友申请+1", event_json(events::RequestAccepted {}, clock.now()));

    test::write_file(dir / "log" / "debug_2026-12-16_11-00-00.log", line("11:00:01", "点赞+1"));
    EXPECT_THROW(run_log.clear_folder(), FileError); // stops at this process's own log
    const RunStats stats = update_run_stats(dir / "log", dir / "stats");
    EXPECT_EQ(total(stats, Counter::like), 2);
    EXPECT_EQ(total(stats, Counter::accepted), 1);
    // This process's log and its event file, and the other log unless the emptying took it.
    EXPECT_EQ(stats.logs.size(), fs::exists(dir / "log" / "debug_2026-12-16_11-00-00.log") ? 3u : 2u);
}

TEST(RunStats, HostileInputIsBounded)
{
    test::TempDir dir;
    // A line of 1 MB, then a normal one; and a chat name of 10 KB.
    test::write_file(dir / "log" / "debug_2026-12-16_09-00-00.log",
        line("09:00:01", "点赞+1" + std::string(1 << 20, 'x')) + line("09:00:02", "点赞+1")
            + line("09:00:03", "自动回复失败（" + std::string(10000, 'a') + "）：x"));
    test::write_file(dir / "stats" / "summary.json", "{ not json");
    const RunStats stats = update_run_stats(dir / "log", dir / "stats");
    EXPECT_EQ(total(stats, Counter::like), 1);
    ASSERT_EQ(stats.days.at(day).failed_chats.size(), 1u);
    EXPECT_LE(stats.days.at(day).failed_chats.begin()->first.size(), 60u);
    // The unreadable summary is kept aside, not lost.
    const auto kept = std::find_if(
        fs::directory_iterator(dir / "stats"), fs::directory_iterator(), [](const fs::directory_entry& entry) {
            return entry.path().filename().string().starts_with("summary.json.bad-");
        });
    ASSERT_NE(kept, fs::directory_iterator());
    EXPECT_EQ(test::read_file(kept->path()), "{ not json");
    EXPECT_TRUE(parse_run_stats(test::read_file(dir / "stats" / "summary.json")).has_value());

    RunStats many;
    LogProgress progress;
    for (int n = 0; n < 500; ++n) {
        char stamp[64];
        std::snprintf(
            stamp, sizeof stamp, "%04d-%02d-%02d 08:00:00 [线程-1] ", 2024 + n / 336, n % 336 / 28 + 1, n % 28 + 1);
        many.add_line(std::string(stamp) + "点赞+1", progress);
        many.add_line("2025-01-01 08:00:00 [线程-1] 自动回复失败（对话" + std::to_string(n) + "）：x", progress);
    }
    many.bound();
    EXPECT_LE(many.days.size(), 400u);
    EXPECT_EQ(many.days.at("2025-01-01").failed_chats.size(), 51u); // 50 names and the rest together
}

TEST(RunStats, PageStandsAloneWithChartsAndEscapedNames)
{
    RunStats stats;
    LogProgress progress;
    stats.add_line("2026-12-15 08:00:00 [线程-1] 点赞+1", progress);
    stats.add_line("2026-12-16 09:00:00 [线程-1] 自动回复失败（<script>alert(1)</script>）：x", progress);
    const std::string page = run_stats_html(stats);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg")); // only the SVG namespace
    EXPECT_EQ(page.find("https://"), std::string::npos);
    const std::string table = run_stats_table(stats);
    EXPECT_NE(table.find("2026-12-15"), std::string::npos);
    EXPECT_NE(table.find("<script>alert(1)</script> ×1"), std::string::npos);
}

namespace {

using Asked = std::pair<std::int64_t, std::int64_t>;

// What the unanswered table of the period says of a text: times and chats, or nothing.
std::optional<Asked> asked(const UnansweredTable& table, const std::string& text)
{
    for (const UnansweredRow& row : table.rows) {
        if (row.text == text)
            return std::pair { row.times, row.chats };
    }
    return std::nullopt;
}

} // namespace

TEST(RunStatsUnanswered, CountedPerDayWithDistinctChatsAndNoNames)
{
    using namespace events;
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 12, 14, 9, 0, 0));
    RunLog log(dir / "log", clock);
    ASSERT_FALSE(log.open_for_run().has_value());
    auto say = [&](const RunEvent& event) {
        const auto line = line_of(event);
        log.write_event(
            line ? std::optional(make_line(clock.now(), 7, line->text)) : std::nullopt, event_json(event, clock.now()));
    };
    say(NoRule { "张伟", "运费多少" });
    say(NoRule { "张伟", "运费多少" });
    say(NoRule { "王芳", "运费多少" });
    say(NoRule { "李娜", "能便宜吗" });
    say(NoText { "李娜" }); // counted apart, never a question
    say(NoRule { "老客户", "" }); // written before the message was kept: counted, not tabled
    clock.advance(48h);
    say(NoRule { "张伟", "运费多少" }); // the same chat two days later: still one chat
    say(NoRule { "陈静", "有货吗" });

    RunStats stats;
    stats.read_log_folder(dir / "log");
    EXPECT_EQ(total(stats, Counter::unmatched), 7);
    EXPECT_EQ(total(stats, Counter::skipped_reply), 1);
    const UnansweredTable newest = unanswered_table(stats, 1, 50);
    EXPECT_EQ(newest.first_day, "2026-12-16");
    EXPECT_EQ(asked(newest, "运费多少"), Asked(1, 1));
    EXPECT_EQ(asked(newest, "能便宜吗"), std::nullopt);

    // Through summary.json: the three days together, most asked first.
    const std::string json = run_stats_json(stats);
    for (const char* name : { "张伟", "王芳", "李娜", "陈静", "老客户" })
        EXPECT_EQ(json.find(name), std::string::npos) << name;
    const RunStats again = parse_run_stats(json).value();
    EXPECT_EQ(run_stats_json(again), json);
    const UnansweredTable week = unanswered_table(again, 7, 50);
    EXPECT_EQ(week.first_day, "2026-12-14");
    ASSERT_EQ(week.rows.size(), 3u);
    EXPECT_EQ(week.rows[0].text, "运费多少");
    EXPECT_EQ(asked(week, "运费多少"), Asked(4, 2));
    EXPECT_EQ(asked(week, "能便宜吗"), Asked(1, 1));
    const UnansweredTable top = unanswered_table(again, 7, 1);
    EXPECT_EQ(top.rows.size(), 1u);
    EXPECT_EQ(top.rest, 2); // 能便宜吗 and 有货吗

    const std::string page = run_stats_html(again);
    EXPECT_NE(page.find("没有规则回答的问题"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>运费多少</td><td>4</td><td>2</td></tr>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    const std::string text = unanswered_text(again, 30, 50);
    EXPECT_NE(text.find("运费多少"), std::string::npos);
    EXPECT_NE(text.find("2026-12-14 至 2026-12-16"), std::string::npos);
}

TEST(RunStatsUnanswered, BoundedInTextsLengthChatsAndDays)
{
    RunStats stats;
    // 201 texts on one day: 200 kept, the last one counted with the rest.
    for (int n = 0; n < 201; ++n)
        stats.count_unanswered("2026-11-01", "问题" + std::to_string(1000 + n), "张伟");
    EXPECT_EQ(stats.days.at("2026-11-01").unanswered.size(), 200u);
    EXPECT_EQ(stats.days.at("2026-11-01").unanswered_rest, 1);
    // Cut at 200 characters, not bytes: two texts that differ past them are one.
    std::string long_text;
    for (int n = 0; n < 250; ++n)
        long_text += "长";
    stats.count_unanswered("2026-11-02", long_text + "甲", "张伟");
    stats.count_unanswered("2026-11-02", long_text + "乙\xff", "王芳");
    // 40 chats ask the same: 32 told apart, the rest counted.
    for (int n = 0; n < 40; ++n)
        stats.count_unanswered("2026-11-02", "在吗", "对话" + std::to_string(n));
    const auto& day = stats.days.at("2026-11-02").unanswered;
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day.at(long_text.substr(0, 600)).times, 2);
    EXPECT_EQ(day.at("在吗").chats.size(), 32u);
    EXPECT_EQ(unanswered_table(stats, 1, 50).rows.back().chats, 2);
    EXPECT_EQ(unanswered_table(stats, 1, 50).rows.front().chats, 40);

    // 30 days kept: a day 30 days before the newest loses its table, never its counts.
    stats.count("2026-11-01", 9, Counter::unmatched);
    stats.count_unanswered("2026-12-01", "有货吗", "");
    stats.bound();
    EXPECT_TRUE(stats.days.at("2026-11-01").unanswered.empty());
    EXPECT_EQ(stats.days.at("2026-11-01").unanswered_rest, 0);
    EXPECT_EQ(stats.days.at("2026-11-01").total()[static_cast<std::size_t>(Counter::unmatched)], 1);
    EXPECT_EQ(stats.days.at("2026-11-02").unanswered.size(), 2u);
    const RunStats again = parse_run_stats(run_stats_json(stats)).value();
    EXPECT_EQ(run_stats_json(again), run_stats_json(stats));
}

TEST(RunStatsUnanswered, OlderSummaryAndHandEditedTablesLoad)
{
    // Written before the table was kept.
    const auto older = parse_run_stats("{\"format\": 1, \"days\": {\"2026-12-16\": {\"hours\": {\"9\": {\"unmatched\": "
                                       "3}}, \"failed_chats\": {}}}, \"logs\": {}}");
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->days.at("2026-12-16").unanswered.empty());
    // A count and a chats text that are not what this program writes: left out, said.
    RunStatsReading reading;
    const auto edited = parse_run_stats(
        "{\"format\": 1, \"days\": {\"2026-12-16\": {\"hours\": {}, \"unanswered\": {\"texts\": {\"运费\": "
        "{\"times\": -1}, \"在吗\": {\"times\": 2, \"chats\": \"xyz\"}, \"有货吗\": {\"times\": 5, \"chats\": "
        "\"0000000a0000000b\"}}, \"rest\": 4}}}, \"logs\": {}}",
        &reading);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(reading.refused, 2u);
    const UnansweredTable table = unanswered_table(*edited, 1, 50);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(asked(table, "有货吗"), Asked(5, 2));
    EXPECT_EQ(table.rest, 4);
    RunStatsReading shape;
    EXPECT_FALSE(parse_run_stats("{\"format\": 1, \"days\": {\"2026-12-16\": {\"hours\": {}, \"unanswered\": [1]}}, "
                                 "\"logs\": {}}",
        &shape)
                     .has_value());
    EXPECT_NE(shape.problem.find("无匹配问题"), std::string::npos);
}

TEST(RunStatsUnanswered, OldLogsAreReadByTheirLookupLines)
{
    test::TempDir dir;
    const fs::path log = dir / "log" / "debug_2026-12-16_09-00-00.log";
    test::write_file(log,
        busy_log() + line("11:00:01", "最新消息内容: 第一行") + "第二行, 自动回复内容: 无\n"
            + line("11:00:03", "--未找到自动回复内容") + line("11:00:04", "最新消息内容: 运费, 自动回复内容: 无"));
    RunStats stats;
    stats.read_log_folder(dir / "log");
    // The outcome of the last lookup comes after a reading through summary.json.
    {
        std::ofstream more(log, std::ios::app | std::ios::binary);
        more << line("11:00:05", "--未找到自动回复内容") << line("11:00:06", "最新消息内容: 无, 自动回复内容: 无")
             << line("11:00:07", "--返回对话列表...");
    }
    RunStats again = parse_run_stats(run_stats_json(stats)).value();
    again.read_log_folder(dir / "log");
    const UnansweredTable table = unanswered_table(again, 1, 50);
    ASSERT_EQ(table.rows.size(), 3u) << unanswered_text(again, 1, 50);
    EXPECT_EQ(asked(table, "你好"), Asked(1, 0)); // no chat names in old logs
    EXPECT_EQ(asked(table, "第一行\n第二行"), Asked(1, 0));
    EXPECT_EQ(asked(table, "运费"), Asked(1, 0));
    EXPECT_NE(unanswered_text(again, 1, 50).find("第一行⏎第二行"), std::string::npos);
}
