#include "engine/passes.h"
#include "engine/screen_actions.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// Accepts in one pass at most this many: a button that never goes away cannot hold the
// pass for ever.
constexpr int max_accepts = 300;

// The pending requests that the new-friends entry counts; nothing when it shows no count.
std::optional<int> pending_requests(RunContext& run, Device& device)
{
    try {
        for (const Element& badge : find_all(device, run.wechat.new_friends_badge)) {
            if (const auto count = parse_unread_count(badge.text()))
                return count->at_least;
        }
    } catch (const LookFailed&) {
    }
    return std::nullopt;
}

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

// The texts of the list of requests now: what tells whether a swipe moved it.
std::vector<std::string> list_texts(RunContext& run, Device& device)
{
    std::vector<std::string> texts;
    for (const Element& e : device.find_all(XPath(run.wechat.new_friends_list.query().expression() + "//*[@text]")))
        texts.push_back(e.text());
    return texts;
}

// Whether the list of requests can move: Android marks a list scrollable only while it
// can, so one that fits the screen shows all its requests. Unknown: it may.
bool list_scrolls(RunContext& run, Device& device)
{
    try {
        return element_info(device, run.wechat.new_friends_list).scrollable;
    } catch (const DeviceGone&) {
        throw;
    } catch (const DeviceError&) {
        return true;
    }
}

// Accepts the requests screen by screen, one at a time and always the first "接受" showing
// (a request accepted shows "已添加" instead), until a screen and the one after it show
// none (or the list cannot move): a row of requests accepted earlier can fill a screen
// between pending ones. While the count on the entry says more are pending, the search
// goes on to the list's end. The
// time for accepting starts at the first request found: the screens of requests accepted
// by earlier passes are passed whatever they take.
void accept_all(RunContext& run, Device& device, int& accepted, std::chrono::seconds pass_time)
{
    const WeChatScreens& wechat = run.wechat;
    std::optional<Clock::SteadyTime> started;
    const std::optional<int> pending = pending_requests(run, device);
    tap(device, wechat.new_friends_entry);
    run.clock.sleep_for(1s);
    int screens_without = 0;
    while (accepted < max_accepts) {
        // The customers come first: what is left waits for the next cycle.
        if (started && run.clock.steady_now() - *started >= pass_time) {
            if (pending && *pending > accepted)
                run.sink.update_view("还有 " + std::to_string(*pending - accepted) + " 个好友申请未处理，下一轮继续");
            else
                run.sink.update_view("好友申请未处理完，下一轮继续");
            return;
        }
        auto buttons = find_all(device, wechat.accept_button);
        if (buttons.empty()) {
            const bool more_pending = pending && *pending > accepted;
            if ((++screens_without == 2 && !more_pending) || !list_scrolls(run, device))
                return;
            const auto before = list_texts(run, device);
            scroll_list(run, device);
            if (more_pending && list_texts(run, device) == before)
                return; // the list's end
            continue;
        }
        if (!started)
            started = run.clock.steady_now();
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
    accept_friend_requests(run, device, std::chrono::seconds(60));
}

void accept_friend_requests(RunContext& run, Device& device, std::chrono::seconds pass_time)
{
    tap(device, run.wechat.contacts_tab);
    run.clock.sleep_for(1s);
    int accepted = 0;
    try {
        accept_all(run, device, accepted, pass_time);
    } catch (const DeviceError& failure) {
        run.sink.report(events::RequestsFailed { failure.what(), accepted });
        if (dynamic_cast<const DeviceGone*>(&failure))
            throw;
    }
}

} // namespace tolvane
