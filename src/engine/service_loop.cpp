#include "engine/service_loop.h"

#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/reply_retries.h"
#include "engine/screen_actions.h"

namespace tolvane {

const std::vector<CycleTask>& cycle_table()
{
    static const std::vector<CycleTask> table {
        { 1, &RunParameters::auto_reply, &WeChatScreens::home_title_bar, auto_response },
        { 2, &RunParameters::add_friend, &WeChatScreens::home_title_bar, pass_friends },
        { 3, &RunParameters::send_heart, &WeChatScreens::home_tab_bar, send_hearts },
    };
    return table;
}

namespace {

// One test of a group's marker; a pop-up in front of it is closed and the marker tested
// again (a few times: dialogs may stand one over another).
Presence test_marker(RunContext& run, Device& device, const ScreenElement& marker)
{
    Presence seen = device.presence(marker.selector());
    for (int closed = 0; seen == Presence::absent && closed < 3 && close_popup(run, device); ++closed)
        seen = device.presence(marker.selector());
    return seen;
}

} // namespace

void run_cycle(RunContext& run, Device& device, const RunParameters& parameters, CycleState& state,
    const std::vector<CycleTask>& table)
{
    // A lost automation server is brought back here, never inside a pass.
    device.between_passes();
    run.answered.clear();
    // The replies that failed in earlier cycles go first: their customers have waited longest.
    if (parameters.auto_reply && !run.retries.empty()
        && test_marker(run, device, run.wechat.home_title_bar) == Presence::seen) {
        retry_failed_replies(run, device);
        back_to_index(run, device);
    }
    bool any_seen = false;
    bool all_read = true;
    for (std::size_t group = 0; group < table.size();) {
        std::size_t end = group;
        while (end < table.size() && table[end].marker == table[group].marker)
            ++end;
        const Presence marker = test_marker(run, device, run.wechat.*table[group].marker);
        any_seen = any_seen || marker == Presence::seen;
        all_read = all_read && marker != Presence::unreadable;
        if (marker == Presence::seen) {
            for (std::size_t i = group; i < end; ++i) {
                const CycleTask& task = table[i];
                if (!(parameters.*task.enabled_by))
                    continue;
                run.sink.update_view(static_cast<std::int64_t>(task.step));
                task.operation(run, device);
                back_to_index(run, device);
                device.between_passes();
            }
        }
        group = end;
    }
    // A screen that could not be read says nothing about where WeChat is.
    if (any_seen)
        state.cycles_without_markers = 0;
    else if (all_read && ++state.cycles_without_markers >= cycles_before_return_home) {
        state.cycles_without_markers = 0;
        run.sink.update_view("连续 " + std::to_string(cycles_before_return_home) + " 轮未见微信首页，返回首页...");
        // Another app in front (WeChat killed, the operator's hand) is the common case.
        open_wechat(run, device, wechat_package);
        back_to_index(run, device);
    }
    if (device.take_unseen_looks().count > 0)
        run.sink.update_view("屏幕读取超时，本轮跳过该检查");
    run.clock.sleep_for(std::chrono::seconds(10));
}

void run_cycle(RunContext& run, Device& device, const RunParameters& parameters, const std::vector<CycleTask>& table)
{
    CycleState state;
    run_cycle(run, device, parameters, state, table);
}

void run_cycles(RunContext& run, Device& device, const RunParameters& parameters, std::optional<int> max_cycles)
{
    CycleState state;
    for (int done = 0; !max_cycles || done < *max_cycles; ++done)
        run_cycle(run, device, parameters, state);
}

} // namespace tolvane
