#include "engine/run_log.h"
#include "platform/error.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace tolvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
void set_age(const fs::path& file, const Clock& clock, std::chrono::minutes age)
{
    fs::last_write_time(file, std::chrono::file_clock::from_sys(clock.now() - age));
}
} // namespace

TEST(RunLog, OpensOneFileNamedByTheLocalTimeAndWritesWholeLines)
{
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 3, 14, 9, 5, 7));
    RunLog log(dir / "log", clock);
    EXPECT_FALSE(log.open_for_run().has_value());
    EXPECT_EQ(log.path(), dir / "log" / "debug_2026-03-14_09-05-07.log");
    log.write("第一行");
    clock.advance(1h);
    EXPECT_FALSE(log.open_for_run().has_value()); // a second run: the same file
    log.write("second");
    EXPECT_EQ(log.path().filename(), "debug_2026-03-14_09-05-07.log");
    EXPECT_EQ(test::read_file(log.path()), "第一行\nsecond\n");
}

TEST(RunLog, AnotherProcessInTheSameSecondGetsItsOwnFile)
{
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 3, 14, 9, 5, 7));
    test::write_file(dir / "log" / "debug_2026-03-14_09-05-07.log", "other process\n");
    // The next name's event file is there without its log: the pair must be new together.
    test::write_file(dir / "log" / "debug_2026-03-14_09-05-07_2.events.jsonl", "{}\n");
    RunLog log(dir / "log", clock);
    ASSERT_FALSE(log.open_for_run().has_value());
    EXPECT_EQ(log.path().filename(), "debug_2026-03-14_09-05-07_3.log");
    EXPECT_EQ(test::read_file(dir / "log" / "debug_2026-03-14_09-05-07.log"), "other process\n");
    EXPECT_EQ(test::read_file(dir / "log" / "debug_2026-03-14_09-05-07_2.events.jsonl"), "{}\n");
    EXPECT_FALSE(fs::exists(dir / "log" / "debug_2026-03-14_09-05-07_2.log"));
}

TEST(RunLog, CleanUpRemovesOnlyOldRunLogsAndNeverTheOneInUse)
{
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 3, 14, 9, 0, 0));
    const fs::path folder = dir / "log";
    struct File {
        const char* name;
        std::chrono::minutes age;
        bool kept;
    } files[] = {
        { "debug_2026-03-14_07-00-00.log", 120min, false }, { "debug_2026-03-14_08-29-00_2.log", 31min, false },
        { "debug_2026-03-14_08-31-00.log", 29min, true }, // younger than 30 minutes
        { "debug_2026-03-14_07-00-00.events.jsonl", 120min, false }, // a run log's event file
        { "debug_2026-03-14_08-31-00.events.jsonl", 29min, true }, { "notes.txt", 600min, true }, // not a run log
        { "debug_old.log", 600min, true }, // not of the run log's form
        { "debug_2026-03-14_07-10-00.LOG", 600min, true }, // another name on every file system
    };
    for (const auto& f : files) {
        test::write_file(folder / f.name, "x");
        set_age(folder / f.name, clock, f.age);
    }
    fs::create_directories(folder / "debug_2026-03-14_06-00-00.log"); // a folder of that name stays

    RunLog log(folder, clock);
    ASSERT_FALSE(log.open_for_run().has_value());
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(folder / f.name), f.kept) << f.name;
    EXPECT_TRUE(fs::exists(folder / "debug_2026-03-14_06-00-00.log"));

    // Hours later, the file of this process is old by its times, yet still in use.
    log.write("still running");
    clock.advance(5h);
    set_age(log.path(), clock, 300min);
    set_age(folder / "debug_2026-03-14_08-31-00.log", clock, 300min);
    set_age(RunLog::event_file_of(log.path()), clock, 300min);
    ASSERT_FALSE(log.open_for_run().has_value()); // the next run cleans up again
    EXPECT_TRUE(fs::exists(log.path()));
    EXPECT_TRUE(fs::exists(RunLog::event_file_of(log.path())));
    EXPECT_FALSE(fs::exists(folder / "debug_2026-03-14_08-31-00.log"));
    log.write("and later");
    EXPECT_EQ(test::read_file(log.path()), "still running\nand later\n");
}

TEST(RunLog, FolderThatCannotBeMadeIsReportedAndWritesGoNowhere)
{
    test::TempDir dir;
    test::write_file(dir / "log", "a file where the folder should be");
    test::TestClock clock;
    RunLog log(dir / "log", clock);
    auto failure = log.open_for_run();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find((dir / "log").string()), std::string::npos);
    EXPECT_FALSE(log.is_open());
    log.write("lost quietly");
    EXPECT_EQ(test::read_file(dir / "log"), "a file where the folder should be");
}

TEST(RunLogFolder, LatestFileIsTheNewestDotLogByCreation)
{
    test::TempDir dir;
    test::TestClock clock;
    RunLog log(dir / "log", clock);
    try {
        log.latest_file();
        FAIL() << "no folder, no failure";
    } catch (const FileError& failure) {
        EXPECT_STREQ(failure.what(), "日志目录log不存在。");
    }
    fs::create_directories(dir / "log");
    EXPECT_FALSE(log.latest_file());
    test::write_file(dir / "log" / "b.LOG", "upper-case ending does not count");
    test::write_file(dir / "log" / "notes.txt", "");
    EXPECT_FALSE(log.latest_file());

    test::write_file(dir / "log" / "a.log", "older");
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // creation times of the file system
    test::write_file(dir / "log" / "c.log", "newer");
#ifndef _WIN32
    // (wine reports the last status change as a file's creation, so not there)
    test::write_file(dir / "log" / "a.log", "written again: a change, not a creation");
#endif
    EXPECT_EQ(log.latest_file(), dir / "log" / "c.log");
}

TEST(RunLogFolder, ClearingStopsAtTheFirstEntryThatCannotBeDeleted)
{
    test::TempDir dir;
    test::TestClock clock;
    RunLog log(dir / "log", clock);
    EXPECT_THROW(log.clear_folder(), FileError); // no folder
    fs::create_directories(dir / "log");
    EXPECT_NO_THROW(log.clear_folder()); // empty

    for (const char* name : { "1.log", "2.txt", "3.log", "4.log", "5.dat" })
        test::write_file(dir / "log" / name, "x");
    fs::create_directories(dir / "log" / "sub");
    std::vector<fs::path> listing;
    for (const auto& e : fs::directory_iterator(dir / "log"))
        listing.push_back(e.path());
    EXPECT_THROW(log.clear_folder(), FileError);
    auto folder_at = std::find(listing.begin(), listing.end(), dir / "log" / "sub") - listing.begin();
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(listing.size()); ++i)
        EXPECT_EQ(fs::exists(listing[i]), i >= folder_at) << listing[i];

    fs::remove(dir / "log" / "sub");
    EXPECT_NO_THROW(log.clear_folder());
    EXPECT_TRUE(fs::is_empty(dir / "log"));
}

TEST(RunLogFolder, ClearingKeepsTheRunLogInUse)
{
    test::TempDir dir;
    test::TestClock clock;
    RunLog log(dir / "log", clock);
    ASSERT_FALSE(log.open_for_run().has_value());
    log.write("run line");
    for (const char* name : { "a.log", "b.log", "c.log" })
        test::write_file(dir / "log" / name, "x");
    try {
        log.clear_folder();
        FAIL() << "the run log in use was not kept";
    } catch (const FileError& failure) {
        EXPECT_NE(std::string(failure.what()).find("文件正在被本程序的运行日志使用"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(log.path()));
    EXPECT_TRUE(fs::exists(RunLog::event_file_of(log.path())));
    log.write("later line");
    EXPECT_EQ(test::read_file(log.path()), "run line\nlater line\n");
}

TEST(RunLog, AnEventGoesToTheLogAsItsLineAndToTheEventFile)
{
    test::TempDir dir;
    test::TestClock clock(test::TestClock::local(2026, 3, 14, 9, 5, 7));
    RunLog log(dir / "log", clock);
    log.write_event("a line", "{\"event\":\"liked\"}"); // not open yet: nowhere
    ASSERT_FALSE(log.open_for_run().has_value());
    const fs::path events = dir / "log" / "debug_2026-03-14_09-05-07.events.jsonl";
    EXPECT_EQ(RunLog::event_file_of(log.path()), events);
    EXPECT_TRUE(RunLog::is_event_file_name("debug_2026-03-14_09-05-07.events.jsonl"));
    EXPECT_FALSE(RunLog::is_run_log_name("debug_2026-03-14_09-05-07.events.jsonl"));
    log.write("plain");
    log.write_event("点赞+1", "{\"event\":\"liked\"}");
    log.write_event(std::nullopt, "{\"event\":\"reply_sent\"}");
    EXPECT_EQ(test::read_file(log.path()), "plain\n点赞+1\n");
    EXPECT_EQ(test::read_file(events), "{\"event\":\"liked\"}\n{\"event\":\"reply_sent\"}\n");
}
