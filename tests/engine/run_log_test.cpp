#include "engine/run_log.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <gtest/gtest.h>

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
    RunLog log(dir / "log", clock);
    ASSERT_FALSE(log.open_for_run().has_value());
    EXPECT_EQ(log.path().filename(), "debug_2026-03-14_09-05-07_2.log");
    EXPECT_EQ(test::read_file(dir / "log" / "debug_2026-03-14_09-05-07.log"), "other process\n");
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
        { "notes.txt", 600min, true }, // not a run log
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
    ASSERT_FALSE(log.open_for_run().has_value()); // the next run cleans up again
    EXPECT_TRUE(fs::exists(log.path()));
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
