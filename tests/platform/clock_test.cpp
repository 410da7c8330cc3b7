#include "platform/clock.h"
#include "test_clock.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace std::chrono_literals;

TEST(SystemClock, ScaledSleepIsShorterAndTimeRunsFaster)
{
    SystemClock clock(100.0);
    auto real_start = std::chrono::steady_clock::now();
    auto start = clock.steady_now();
    clock.sleep_for(2s); // 20 ms of real time
    auto real = std::chrono::steady_clock::now() - real_start;
    EXPECT_LT(real, 1s);
    EXPECT_GE(clock.steady_now() - start, 2s);
}

TEST(TestClock, SleepAdvancesAtOnceAndRecordsPauses)
{
    test::TestClock clock(test::TestClock::local(2026, 1, 2, 6, 59, 59));
    clock.sleep_for(10s);
    clock.sleep_seconds(2);
    EXPECT_EQ(clock.pause_seconds(), (std::vector<double> { 10, 2 }));
    EXPECT_EQ(format_timestamp(clock.now()), "2026-01-02 07:00:11");
}
