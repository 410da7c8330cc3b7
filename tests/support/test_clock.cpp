#include "test_clock.h"

#include <ctime>

namespace tolvane::test {

TestClock::TestClock(WallTime start)
    : wall_(start)
    , steady_(SteadyTime {})
{
}

Clock::WallTime TestClock::now() const
{
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::SteadyTime TestClock::steady_now() const
{
    std::lock_guard lock(mutex_);
    return steady_;
}

void TestClock::sleep_for(Duration duration)
{
    std::function<void(const TestClock&)> hook;
    {
        std::lock_guard lock(mutex_);
        pauses_.push_back(duration);
        if (duration > Duration::zero()) {
            wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
            steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        }
        hook = hook_;
    }
    if (hook)
        hook(*this);
}

void TestClock::advance(Duration duration)
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
}

void TestClock::set_now(WallTime time)
{
    std::lock_guard lock(mutex_);
    wall_ = time;
}

std::vector<Clock::Duration> TestClock::pauses() const
{
    std::lock_guard lock(mutex_);
    return pauses_;
}

std::vector<double> TestClock::pause_seconds() const
{
    std::vector<double> seconds;
    for (auto d : pauses())
        seconds.push_back(std::chrono::duration<double>(d).count());
    return seconds;
}

void TestClock::clear_pauses()
{
    std::lock_guard lock(mutex_);
    pauses_.clear();
}

void TestClock::on_sleep(std::function<void(const TestClock&)> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

Clock::WallTime TestClock::local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace tolvane::test
