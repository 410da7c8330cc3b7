#pragma once
// The one clock of the program. Every pause and wait of the engine and the device layer
// goes through a Clock passed in by the caller, so tests replace it and run whole passes
// in milliseconds (see TestClock in tests/support). The program's entries build one
// SystemClock and pass it down.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using WallTime = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Wall time, for timestamps, the theme's hour and the age of log files.
    virtual WallTime now() const = 0;
    // Monotonic time, for measuring waits.
    virtual SteadyTime steady_now() const = 0;
    // Blocks the calling thread for the duration (a test clock advances instead).
    virtual void sleep_for(Duration duration) = 0;

    // For the device layer's pauses written in seconds; new code passes a duration.
    void sleep_seconds(double seconds) { sleep_for(from_seconds(seconds)); }
    static Duration from_seconds(double seconds)
    {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    }
};

// Real time, optionally sped up: with a scale of N every pause lasts 1/N of its length and
// both clocks run N times as fast from the moment of construction.
class SystemClock final : public Clock {
public:
    explicit SystemClock(double scale = 1.0);
    WallTime now() const override;
    SteadyTime steady_now() const override;
    void sleep_for(Duration duration) override;
    double scale() const { return scale_; }

private:
    double scale_;
    WallTime wall_start_;
    SteadyTime steady_start_;
};

// The environment variable that speeds time up for whole-program runs (the demo and the
// end-to-end tests): TOLVANE_TIME_SCALE=20 makes a 10 s pause last half a second.
inline constexpr const char* time_scale_variable = "TOLVANE_TIME_SCALE";

// The scale such a setting asks for: 1 when it is not a positive number.
double parse_time_scale(std::string_view text);

// Local broken-down time of a wall time.
std::tm local_time(Clock::WallTime time);

// "%Y-%m-%d %H:%M:%S" of a wall time, in local time.
std::string format_timestamp(Clock::WallTime time);

} // namespace tolvane
