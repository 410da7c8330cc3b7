#include "engine/passes.h"
#include "engine/screen_actions.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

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

// A post menu on the screen with the post it belongs to: its author and text, read from
// the nearest ones above the menu and below the menu before it; "" when the post's head is
// above the screen's top (then it showed whole on the screen before).
struct ShownPost {
    std::string key;
    int menu_top = 0;
};

std::vector<ShownPost> shown_posts(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    const auto menus = find_all(device, wechat.post_menu);
    const auto authors = find_all(device, wechat.post_author);
    const auto texts = find_all(device, wechat.post_text);
    std::vector<ShownPost> posts;
    int above = -1;
    for (const Element& menu : menus) {
        const int top = menu.bounds().top;
        auto nearest = [&](const std::vector<Element>& items) -> std::optional<std::string> {
            std::optional<std::string> found;
            for (const Element& item : items) {
                if (item.bounds().top < top && item.bounds().top > above)
                    found = item.text();
            }
            return found;
        };
        const auto author = nearest(authors);
        const auto text = nearest(texts);
        posts.push_back({ author ? *author + "\n" + text.value_or("") : std::string {}, top });
        above = top;
    }
    return posts;
}

enum class Walk { next_screen, over, out_of_time };

// The post menus of one screen, top to bottom, past the posts handled already. Liked
// posts of an earlier pass that ran out of time are passed; any other liked post ends the
// pass.
Walk walk_screen(RunContext& run, Device& device, std::set<std::string>& handled, std::set<std::string>& liked,
    bool first_screen, Clock::SteadyTime deadline)
{
    const auto posts = shown_posts(run, device);
    run.sink.print("当前屏幕有" + std::to_string(posts.size()) + "个双圆点");
    if (posts.empty()) {
        if (first_screen) {
            // Nothing to like on this screen: walking it again would spin without a pause.
            run.sink.update_view("朋友圈没有可点赞的动态，本次点赞结束");
            return Walk::over;
        }
        run.sink.update_view("已完成全部点赞...");
        return Walk::over;
    }
    // One post at a time, the screen read anew after each: a liked post grows by its likes
    // line and moves the ones below it.
    for (auto shown = posts;; shown = shown_posts(run, device)) {
        std::size_t index = 0;
        while (index < shown.size()
            && ((shown[index].key.empty() && !first_screen) || handled.count(shown[index].key)
                || run.carry.liked_posts.count(shown[index].key)))
            ++index;
        if (index == shown.size())
            break;
        const std::string key = shown[index].key;
        if (run.clock.steady_now() >= deadline)
            return Walk::out_of_time;
        handled.insert(key);
        switch (like_post(run, device, static_cast<int>(index))) {
        case Like::liked:
            if (!key.empty())
                liked.insert(key);
            break;
        case Like::liked_already:
            run.sink.update_view("已完成全部点赞...");
            return Walk::over;
        case Like::failed:
            // Tried again next cycle; the posts up to here are liked.
            return Walk::over;
        }
    }
    if (is_present(device, run.wechat.feed_loading)) {
        run.sink.update_view("正在加载...");
        wait_absent(device, run.wechat.feed_loading);
    }
    return Walk::next_screen;
}

} // namespace

void send_hearts(RunContext& run, Device& device)
{
    like_moments(run, device, std::chrono::seconds(60));
}

void like_moments(RunContext& run, Device& device, std::chrono::seconds pass_time)
{
    run.sink.update_view("执行定时任务: 自动点赞");
    back_to_index(run, device);
    const auto deadline = run.clock.steady_now() + pass_time;
    tap(device, run.wechat.discover_tab);
    tap(device, run.wechat.moments_entry);
    run.clock.sleep_for(5s);
    std::set<std::string> handled;
    std::set<std::string> liked;
    for (bool first = true;; first = false) {
        const Walk walk = walk_screen(run, device, handled, liked, first, deadline);
        if (walk == Walk::out_of_time) {
            run.carry.liked_posts.insert(liked.begin(), liked.end());
            run.sink.update_view(
                "朋友圈点赞已用满本轮时间（本次点赞 " + std::to_string(liked.size()) + " 条），其余下一轮继续");
            break;
        }
        if (walk == Walk::over) {
            run.carry.liked_posts.clear();
            break;
        }
        // Newer posts first: down the feed, slowly, so that no post flings past unseen. A
        // feed that does not move is at its end.
        const auto before = shown_posts(run, device);
        scroll_list(run, device);
        const auto after = shown_posts(run, device);
        auto keys = [](const std::vector<ShownPost>& posts) {
            std::vector<std::string> out;
            for (const auto& p : posts)
                out.push_back(p.key + "@" + std::to_string(p.menu_top));
            return out;
        };
        if (keys(before) == keys(after)) {
            run.sink.update_view("已完成全部点赞...");
            run.carry.liked_posts.clear();
            break;
        }
    }
    back_to_index(run, device);
}

} // namespace tolvane
