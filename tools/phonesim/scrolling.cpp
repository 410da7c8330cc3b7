#include "scrolling.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace phonesim {

namespace {

constexpr double density = 1.5; // 240 dpi
constexpr double touch_slop = 8 * density;
constexpr double min_fling_velocity = 50 * density;
constexpr double max_fling_velocity = 8000 * density;
constexpr double inflexion = 0.35;
constexpr double friction = 0.015;
const double deceleration_rate = std::log(0.78) / std::log(0.9);
const double physical_coefficient = 9.80665 * 39.37 * (160 * density) * 0.84;

double seconds_between(Scroll::Time from, Scroll::Time to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

Fling fling_after(double velocity)
{
    const double speed = std::min(std::abs(velocity), max_fling_velocity);
    if (speed < min_fling_velocity)
        return {};
    const double l = std::log(inflexion * speed / (friction * physical_coefficient));
    const double decel_minus_one = deceleration_rate - 1.0;
    const double distance = friction * physical_coefficient * std::exp(deceleration_rate / decel_minus_one * l);
    return { velocity < 0 ? -distance : distance, std::exp(l / decel_minus_one) };
}

int Scroll::at(Time now, int max) const
{
    double position = start_;
    if (now < fling_end_ && fling_.seconds > 0) {
        const double x = std::clamp(seconds_between(fling_start_, now) / fling_.seconds, 0.0, 1.0);
        position += fling_.distance * (1.0 - std::pow(1.0 - x, deceleration_rate));
    } else {
        position += fling_.distance;
    }
    return static_cast<int>(std::lround(std::clamp(position, 0.0, static_cast<double>(std::max(0, max)))));
}

void Scroll::stop(Time now, int max)
{
    start_ = at(now, max);
    fling_ = {};
    fling_end_ = now;
}

void Scroll::drag(double distance, double seconds, Time now, int max, bool fling)
{
    stop(now, max);
    if (std::abs(distance) <= touch_slop)
        return;
    const double moved = distance > 0 ? distance - touch_slop : distance + touch_slop;
    const Time released = now + tolvane::Clock::from_seconds(std::max(0.0, seconds));
    start_ = std::clamp(start_ + moved, 0.0, static_cast<double>(std::max(0, max)));
    if (!fling)
        return;
    fling_ = fling_after(distance / std::max(seconds, 0.001));
    // The list stops at its end; it does not go on when rows come later.
    fling_.distance = std::clamp(start_ + fling_.distance, 0.0, static_cast<double>(std::max(0, max))) - start_;
    fling_start_ = released;
    fling_end_ = released + tolvane::Clock::from_seconds(fling_.seconds);
}

} // namespace phonesim
