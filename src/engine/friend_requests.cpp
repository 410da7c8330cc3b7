#include "engine/passes.h"

namespace tolvane {

void pass_friends(RunContext& run, Device& device)
{
    device.tap(XPath("//*[@text=\"通讯录\"]"));
    run.clock.sleep_seconds(1);
    try {
        device.tap(Selector::id(wechat_id("g_9")));
        run.clock.sleep_seconds(1);
        const XPath accept_buttons("//*[@text=\"接受\"]");
        auto buttons = device.find_all(accept_buttons);
        while (!buttons.empty()) {
            // Tapped where they were found: the list is collected again only after the swipe.
            for (const Element& button : buttons) {
                button.tap();
                run.clock.sleep_seconds(1);
                device.tap(XPath("//*[@text=\"完成\"]"));
                run.clock.sleep_seconds(1);
            }
            move_screen(run, device);
            buttons = device.find_all(accept_buttons);
        }
    } catch (const std::exception&) {
        run.sink.update_view("没有新的好友申请");
    }
}

} // namespace tolvane
