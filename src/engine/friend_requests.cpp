#include "engine/passes.h"
#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// Accepts in one pass at most this many: a button that never goes away cannot hold the
// pass for ever.
constexpr int max_accepts = 300;

// After "完成" WeChat shows the list of requests again, or (in some versions) the new
// contact's page: back to the list in that case.
void back_to_requests(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    for (int back = 0; back < 3; ++back) {
        if (is_present(device, wechat.new_friends_list))
            return;
        tap(device, wechat.up_indicator_button);
        run.clock.sleep_for(1s);
    }
    if (!is_present(device, wechat.new_friends_list))
        throw DeviceError("接受好友申请后未能回到“新的朋友”列表");
}

// Accepts the requests screen by screen, one at a time and always the first "接受" showing
// (a request accepted shows "已添加" instead), until a screen and the one after it show
// none: a row of requests accepted earlier can fill a screen between pending ones.
void accept_all(RunContext& run, Device& device, int& accepted)
{
    const WeChatScreens& wechat = run.wechat;
    tap(device, wechat.new_friends_entry);
    run.clock.sleep_for(1s);
    int screens_without = 0;
    while (accepted < max_accepts) {
        auto buttons = find_all(device, wechat.accept_button);
        if (buttons.empty()) {
            if (++screens_without == 2)
                return;
            scroll_list(run, device);
            continue;
        }
        screens_without = 0;
        buttons.front().tap();
        run.clock.sleep_for(1s);
        tap(device, wechat.done_button);
        run.sink.report(events::RequestAccepted {});
        run.clock.sleep_for(1s);
        ++accepted;
        back_to_requests(run, device);
    }
}

} // namespace

void pass_friends(RunContext& run, Device& device)
{
    tap(device, run.wechat.contacts_tab);
    run.clock.sleep_for(1s);
    int accepted = 0;
    try {
        accept_all(run, device, accepted);
    } catch (const DeviceError& failure) {
        run.sink.report(events::RequestsFailed { failure.what(), accepted });
        if (dynamic_cast<const DeviceGone*>(&failure))
            throw;
    }
}

} // namespace tolvane
