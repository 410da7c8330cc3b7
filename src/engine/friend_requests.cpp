#include "engine/passes.h"
#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

void accept_all(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    tap(device, wechat.new_friends_entry);
    run.clock.sleep_for(1s);
    auto buttons = find_all(device, wechat.accept_button);
    while (!buttons.empty()) {
        // Tapped where they were found: the list is collected again only after the swipe.
        for (const Element& button : buttons) {
            button.tap();
            run.clock.sleep_for(1s);
            tap(device, wechat.done_button);
            run.sink.update_view("通过好友申请+1");
            run.clock.sleep_for(1s);
        }
        move_screen(run, device);
        buttons = find_all(device, wechat.accept_button);
    }
}

} // namespace

void pass_friends(RunContext& run, Device& device)
{
    tap(device, run.wechat.contacts_tab);
    run.clock.sleep_for(1s);
    try {
        accept_all(run, device);
    } catch (const DeviceError&) {
        run.sink.update_view("没有新的好友申请");
    }
}

} // namespace tolvane
