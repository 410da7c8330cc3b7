#include "engine/retry_queue.h"

#include "temp_dir.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> files_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RetryQueue, KeptOnDiskAcrossRestartsOneEntryAChat)
{
    test::TempDir dir;
    const auto file = dir / "stats" / RetryQueue::file_name;
    test::TestClock clock;
    std::vector<std::string> said;
    {
        RetryQueue queue(file, [&](const std::string& line) { said.push_back(line); });
        queue.failed("张伟", "价格", "价格表请看", clock.now());
        queue.failed("陈静", "地址", "资料##地址.pdf", clock.now());
        clock.advance(std::chrono::minutes(5));
        // The same message failing again is one try more, not a second entry.
        queue.failed("张伟", "价格", "价格表请看", clock.now());
    }
    RetryQueue reopened(file, [&](const std::string& line) { said.push_back(line); });
    const std::int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
        test::TestClock::local(2026, 3, 14, 10, 0, 0).time_since_epoch())
                                   .count();
    EXPECT_EQ(reopened.entries(),
        (std::vector<PendingReply> {
            { "张伟", "价格", "价格表请看", 2, start }, { "陈静", "地址", "资料##地址.pdf", 1, start } }));
    // A newer message of the chat replaces the remembered one, tries and time anew.
    reopened.failed("张伟", "还有货吗", "有的", clock.now());
    EXPECT_EQ(*reopened.find("张伟"), (PendingReply { "张伟", "还有货吗", "有的", 1, start + 300 }));
    reopened.forget("陈静");
    EXPECT_EQ(RetryQueue(file, nullptr).entries().size(), 1u);
    // Written whole: no temporary file left beside it.
    EXPECT_EQ(files_in(dir / "stats"), std::vector<std::string> { RetryQueue::file_name });
    EXPECT_TRUE(said.empty());
}

TEST(RetryQueue, UnreadableFileIsSetAsideWithALineAndTheQueueStartsEmpty)
{
    const char* damaged[] = {
        "{\"replies\":[{\"chat\":\"张伟\"", // cut off
        "\x89PNG\r\n",
        "[]",
        "{\"replies\":[{\"chat\":1,\"message\":\"价格\",\"reply\":\"x\",\"tries\":1,\"first_failed\":0}]}",
        "{\"replies\":[{\"chat\":\"张伟\",\"message\":\"价格\",\"reply\":\"x\",\"tries\":99,\"first_failed\":0}]}",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        const auto file = dir / RetryQueue::file_name;
        test::write_file(file, text);
        std::vector<std::string> said;
        RetryQueue queue(file, [&](const std::string& line) { said.push_back(line); });
        EXPECT_TRUE(queue.empty());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_THAT(said[0], HasSubstr("无法读取"));
        EXPECT_THAT(said[0], HasSubstr("已保留为 reply_retries.json.bad-"));
        const auto names = files_in(dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(test::read_file(dir / names[0]), text);
        // The queue goes on and writes a sound file.
        queue.failed("张伟", "价格", "x", test::TestClock().now());
        EXPECT_EQ(RetryQueue(file, nullptr).entries().size(), 1u);
    }
}

TEST(RetryQueue, ExhaustedAfterThreeTriesOrThirtyMinutes)
{
    test::TestClock clock;
    RetryQueue queue;
    queue.failed("张伟", "价格", "x", clock.now());
    EXPECT_FALSE(RetryQueue::exhausted(*queue.find("张伟"), clock.now()));
    clock.advance(std::chrono::minutes(29));
    EXPECT_FALSE(RetryQueue::exhausted(*queue.find("张伟"), clock.now()));
    clock.advance(std::chrono::minutes(1));
    EXPECT_TRUE(RetryQueue::exhausted(*queue.find("张伟"), clock.now()));
    // Three tries, however soon.
    queue.failed("陈静", "地址", "x", clock.now());
    queue.failed("陈静", "地址", "x", clock.now());
    EXPECT_FALSE(RetryQueue::exhausted(*queue.find("陈静"), clock.now()));
    queue.failed("陈静", "地址", "x", clock.now());
    EXPECT_TRUE(RetryQueue::exhausted(*queue.find("陈静"), clock.now()));
}

} // namespace
} // namespace tolvane
