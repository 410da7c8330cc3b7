#include "engine/service_loop.h"

#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/screen_actions.h"

namespace tolvane {

const std::vector<CycleTask>& cycle_table()
{
    static const std::vector<CycleTask> table {
        { 1, &ServiceSwitches::auto_reply, &WeChatScreens::home_title_bar, auto_response },
        { 2, &ServiceSwitches::add_friend, &WeChatScreens::home_title_bar, pass_friends },
        { 3, &ServiceSwitches::send_heart, &WeChatScreens::home_tab_bar, send_hearts },
    };
    return table;
}

void run_cycle(RunContext& run, Device& device, const ServiceSwitches& switches, const std::vector<CycleTask>& table)
{
    for (std::size_t group = 0; group < table.size();) {
        std::size_t end = group;
        while (end < table.size() && table[end].marker == table[group].marker)
            ++end;
        if (is_present(device, run.wechat.*table[group].marker)) {
            for (std::size_t i = group; i < end; ++i) {
                const CycleTask& task = table[i];
                if (!(switches.*task.enabled_by))
                    continue;
                run.sink.update_view(static_cast<std::int64_t>(task.step));
                task.operation(run, device);
                back_to_index(run, device);
            }
        }
        group = end;
    }
    run.clock.sleep_for(std::chrono::seconds(10));
}

void run_cycles(RunContext& run, Device& device, const ServiceSwitches& switches, std::optional<int> max_cycles)
{
    for (int done = 0; !max_cycles || done < *max_cycles; ++done)
        run_cycle(run, device, switches);
}

} // namespace tolvane
