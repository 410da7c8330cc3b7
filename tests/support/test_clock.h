#pragma once
// A clock for tests: sleep_for advances time at once and records the pause, so a test of a
// whole pass runs in milliseconds and can still check the order and length of every pause.
// Thread-safe: the engine sleeps on its task thread while the test reads the record.
#include "platform/clock.h"

#include <functional>
#include <mutex>
#include <vector>

namespace tolvane::test {

class TestClock final : public Clock {
public:
    // Starts at the given local time (default 2026-03-14 10:00:00 local).
    explicit TestClock(WallTime start = local(2026, 3, 14, 10, 0, 0));

    WallTime now() const override;
    SteadyTime steady_now() const override;
    void sleep_for(Duration duration) override;

    void advance(Duration duration);
    void set_now(WallTime time);
    // The pauses taken so far, in order.
    std::vector<Duration> pauses() const;
    // The pauses in whole seconds (rounded), the common way to check them.
    std::vector<double> pause_seconds() const;
    void clear_pauses();
    // Called (without the clock's lock) after every sleep_for: lets a test react to time
    // passing, e.g. make an element appear after 3 s.
    void on_sleep(std::function<void(const TestClock&)> hook);

    static WallTime local(int year, int month, int day, int hour, int minute, int second);

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    SteadyTime steady_;
    std::vector<Duration> pauses_;
    std::function<void(const TestClock&)> hook_;
};

} // namespace tolvane::test
