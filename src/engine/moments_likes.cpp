#include "engine/passes.h"
#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// Likes the post whose menu is at index. Returns false when the post is liked already
// (its menu has no like button), its menu then closed again.
bool like_post(RunContext& run, Device& device, int index)
{
    const WeChatScreens& wechat = run.wechat;
    tap_nth(device, wechat.post_menu, index);
    run.clock.sleep_for(1s);
    try {
        tap(device, wechat.like_button);
    } catch (const ElementNotFound&) {
        run.sink.update_view("已点过赞");
        tap_nth(device, wechat.post_menu, index);
        run.clock.sleep_for(2s);
        return false;
    }
    run.clock.sleep_for(5s);
    run.sink.update_view("点赞+1");
    return true;
}

// One walk over the post menus of the screen. Returns true when the pass is over.
bool walk_posts(RunContext& run, Device& device)
{
    const int n = count(device, run.wechat.post_menu);
    run.sink.print("当前屏幕有" + std::to_string(n) + "个双圆点");
    if (n == 0) {
        // Nothing to like on this screen: walking it again would spin without a pause.
        run.sink.update_view("朋友圈没有可点赞的动态，本次点赞结束");
        return true;
    }
    for (int index = 0; index < n; ++index) {
        if (!like_post(run, device, index)) {
            run.sink.update_view("已完成全部点赞...");
            return true;
        }
    }
    if (is_present(device, run.wechat.feed_loading)) {
        run.sink.update_view("正在加载...");
        wait_absent(device, run.wechat.feed_loading);
    }
    return false;
}

} // namespace

void send_hearts(RunContext& run, Device& device)
{
    run.sink.update_view("执行定时任务: 自动点赞");
    back_to_index(run, device);
    tap(device, run.wechat.discover_tab);
    tap(device, run.wechat.moments_entry);
    run.clock.sleep_for(5s);
    while (!walk_posts(run, device)) { }
    back_to_index(run, device);
}

} // namespace tolvane
