#pragma once
// The vertical scroll of a list, moved by drags and, when the profile says so, flings that
// go on after the finger lifts and settle a moment later. The physics are Android's (the
// figures for a 240 dpi screen, density 1.5):
//   - a drag moves the list by its distance less the touch slop (8 dp = 12 px);
//   - a release faster than 50 dp/s (75 px/s) flings, at most 8000 dp/s (12000 px/s);
//   - OverScroller's spline: l = ln(0.35 v / (0.015 c)), c = 9.80665 * 39.37 * ppi * 0.84,
//     distance = 0.015 c e^(2.358 / 1.358 l), duration = e^(l / 1.358) s, where 2.358 is
//     ln 0.78 / ln 0.9. The 80 % swipe in 0.5 s of the friend pass (2048 px/s) flings about
//     500 px further and settles 0.7 s after the release.
// Positions between are an approximation of the spline's curve. The list's length can
// change meanwhile, so the position is clamped when it is read.
#include "platform/clock.h"

namespace phonesim {

struct Fling {
    double distance = 0; // signed, in the direction of the scroll
    double seconds = 0;
};

// What a release at `velocity` px/s (signed) adds; nothing below the minimum velocity.
Fling fling_after(double velocity);

class Scroll {
public:
    using Time = tolvane::Clock::SteadyTime;

    // Pixels scrolled from the top at that moment, within [0, max].
    int at(Time now, int max) const;
    // Whether it still moves at that moment.
    bool moving(Time now) const { return now < fling_end_; }
    // When the last fling settles (or settled).
    Time settles_at() const { return fling_end_; }
    // A drag by `distance` px of content (positive: further down the list) lasting
    // `seconds`; flings after it when `fling` is on.
    void drag(double distance, double seconds, Time now, int max, bool fling);
    // A finger on a moving list stops it where it is.
    void stop(Time now, int max);
    void reset() { *this = Scroll {}; }
    // The list put at that position at once, as a jump of the app's own does.
    void jump(int position)
    {
        *this = Scroll {};
        start_ = position;
    }

private:
    double start_ = 0; // where the fling began, or the resting position
    Fling fling_;
    Time fling_start_ {};
    Time fling_end_ {};
};

} // namespace phonesim
