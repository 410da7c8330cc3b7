#include "engine/passes.h"
#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

enum class Like { liked, liked_already, failed };

// Closes the post's menu that is open at index.
void close_menu(RunContext& run, Device& device, int index)
{
    tap_nth(device, run.wechat.post_menu, index);
    run.clock.sleep_for(2s);
}

// Likes the post whose menu is at index. A post liked already shows "取消" in its menu in
// place of "赞": that is the only sign taken for it, so a like that fails is said as such.
Like like_post(RunContext& run, Device& device, int index)
{
    const WeChatScreens& wechat = run.wechat;
    tap_nth(device, wechat.post_menu, index);
    run.clock.sleep_for(1s);
    if (is_present(device, wechat.unlike_button)) {
        run.sink.update_view("已点过赞");
        close_menu(run, device, index);
        return Like::liked_already;
    }
    try {
        tap(device, wechat.like_button);
    } catch (const DeviceGone&) {
        throw;
    } catch (const DeviceError& failure) {
        // The menu may have opened late, with "取消".
        if (is_present(device, wechat.unlike_button)) {
            run.sink.update_view("已点过赞");
            close_menu(run, device, index);
            return Like::liked_already;
        }
        run.sink.report(events::LikeFailed { failure.what() });
        return Like::failed;
    }
    run.clock.sleep_for(5s);
    run.sink.report(events::Liked {});
    return Like::liked;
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
        switch (like_post(run, device, index)) {
        case Like::liked:
            break;
        case Like::liked_already:
            run.sink.update_view("已完成全部点赞...");
            return true;
        case Like::failed:
            // Tried again next cycle; the posts up to here are liked.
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
