#pragma once
// The service loop: the fixed cycle table and the cycles that run it. Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct ServiceSwitches {
    bool auto_reply = false;
    bool add_friend = false;
    bool send_heart = false;
};

struct CycleTask {
    int step;
    bool ServiceSwitches::*enabled_by;
    // The element of the run's WeChat vocabulary whose presence gates the entry.
    ScreenElement WeChatScreens::*marker;
    std::function<void(RunContext&, Device&)> operation;
};

// 1 auto-reply and 2 friend requests, both gated by the home screen's title bar; 3 Moments
// likes, gated by its tab bar.
const std::vector<CycleTask>& cycle_table();

// One cycle: for each marker group (consecutive entries with the same marker) one presence
// test, then its enabled entries in order (the step as a log line, the pass, the return to
// WeChat's home screen); then the 10 s pause. Failures reach the caller.
void run_cycle(RunContext& run, Device& device, const ServiceSwitches& switches,
    const std::vector<CycleTask>& table = cycle_table());

// Cycles for ever, or max_cycles times when given (tests).
void run_cycles(
    RunContext& run, Device& device, const ServiceSwitches& switches, std::optional<int> max_cycles = std::nullopt);

} // namespace tolvane
