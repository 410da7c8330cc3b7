#include "platform/clock.h"

#include "platform/numbers.h"

#include <ctime>
#include <string>
#include <thread>

namespace tolvane {

SystemClock::SystemClock(double scale)
    : scale_(scale > 0 ? scale : 1.0)
    , wall_start_(std::chrono::system_clock::now())
    , steady_start_(std::chrono::steady_clock::now())
{
}

Clock::WallTime SystemClock::now() const
{
    auto real = std::chrono::system_clock::now();
    if (scale_ == 1.0)
        return real;
    auto elapsed = std::chrono::duration<double>(real - wall_start_) * scale_;
    return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
}

Clock::SteadyTime SystemClock::steady_now() const
{
    auto real = std::chrono::steady_clock::now();
    if (scale_ == 1.0)
        return real;
    auto elapsed = std::chrono::duration<double>(real - steady_start_) * scale_;
    return steady_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed);
}

void SystemClock::sleep_for(Duration duration)
{
    if (duration <= Duration::zero())
        return;
    std::this_thread::sleep_for(std::chrono::duration_cast<Duration>(
        std::chrono::duration<double, std::nano>(static_cast<double>(duration.count()) / scale_)));
}

double parse_time_scale(std::string_view text)
{
    const std::optional<double> scale = parse_number<double>(text);
    return scale && *scale > 0 ? *scale : 1.0;
}

std::string format_timestamp(Clock::WallTime time)
{
    std::tm tm = local_time(time);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

} // namespace tolvane
