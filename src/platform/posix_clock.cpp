#include "platform/clock.h"

namespace tolvane {

std::tm local_time(Clock::WallTime time)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace tolvane
