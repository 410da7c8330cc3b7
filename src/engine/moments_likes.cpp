#include "engine/passes.h"

namespace tolvane {

void send_hearts(RunContext& run, Device& device)
{
    run.sink.update_view("执行定时任务: 自动点赞");
    back_to_index(run, device);
    device.tap(XPath("//*[@text=\"发现\"]"));
    device.tap(Selector::id_and_text("android:id/title", "朋友圈"));
    run.clock.sleep_seconds(5);

    const Selector post_menus = Selector::id(wechat_id("r2"));
    const Selector loading = Selector::text("正在加载...");
    bool finished = false;
    for (;;) {
        const int n = device.count(post_menus);
        run.sink.print("当前屏幕有" + std::to_string(n) + "个双圆点");
        if (n == 0) {
            // Nothing to like on this screen: walking it again would spin without a pause.
            run.sink.update_view("朋友圈没有可点赞的动态，本次点赞结束");
            break;
        }
        for (int index = 0; index < n && !finished; ++index) {
            device.tap_nth(post_menus, index);
            run.clock.sleep_seconds(1);
            try {
                device.tap(XPath("//*[@text=\"赞\"]"));
                run.clock.sleep_seconds(5);
                run.sink.update_view("点赞+1");
            } catch (const std::exception&) {
                run.sink.update_view("已点过赞");
                device.tap_nth(post_menus, index);
                run.clock.sleep_seconds(2);
                finished = true;
            }
        }
        if (finished) {
            run.sink.update_view("已完成全部点赞...");
            break;
        }
        if (device.is_present(loading)) {
            run.sink.update_view("正在加载...");
            device.wait_absent(loading);
        }
    }
    back_to_index(run, device);
}

} // namespace tolvane
