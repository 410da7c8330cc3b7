#pragma once
// The service loop: the fixed cycle table and the cycles that run it. Task thread only.
#include "device/device.h"
#include "engine/run_context.h"
#include "engine/run_parameters.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct CycleTask {
    int step;
    bool RunParameters::*enabled_by;
    // The element of the run's WeChat vocabulary whose presence gates the entry.
    ScreenElement WeChatScreens::*marker;
    std::function<void(RunContext&, Device&)> operation;
};

// 1 auto-reply and 2 friend requests, both gated by the home screen's title bar; 3 Moments
// likes, gated by its tab bar.
const std::vector<CycleTask>& cycle_table();

// What one cycle hands to the next.
struct CycleState {
    // Cycles in a row whose marker tests read the screen and found neither group.
    int cycles_without_markers = 0;
};

// Cycles in a row without either marker group after which the cycle returns WeChat home.
inline constexpr int cycles_before_return_home = 3;

// One cycle: for each marker group (consecutive entries with the same marker) one presence
// test, then its enabled entries in order (the step as a log line, the pass, the return to
// WeChat's home screen, the device's upkeep); then the 10 s pause.
// A marker hidden by a pop-up: the pop-up is closed ("关闭弹窗：{name}") and the marker
// tested again. A look that failed counts as not seen, and the cycle says so in one line
// ("屏幕读取超时，本轮跳过该检查"). After 3 cycles in a row that read the screen and found
// neither group, open_wechat and back_to_index (with its escalation) bring WeChat home.
// Failures that escape a pass or back_to_index reach the caller.
void run_cycle(RunContext& run, Device& device, const RunParameters& parameters, CycleState& state,
    const std::vector<CycleTask>& table = cycle_table());
// The same with a state of its own (a single cycle).
void run_cycle(RunContext& run, Device& device, const RunParameters& parameters,
    const std::vector<CycleTask>& table = cycle_table());

// Cycles for ever, or max_cycles times when given (tests).
void run_cycles(
    RunContext& run, Device& device, const RunParameters& parameters, std::optional<int> max_cycles = std::nullopt);

} // namespace tolvane
