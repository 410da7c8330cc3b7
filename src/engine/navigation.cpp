#include "engine/navigation.h"

#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// A step of the walk home: whatever the device answers, the walk goes on.
template <typename Step> void ignoring_device_failures(Step step)
{
    try {
        step();
    } catch (const DeviceError&) {
    }
}

Presence marker_presence(RunContext& run, Device& device)
{
    try {
        return device.presence(run.wechat.home_marker.selector());
    } catch (const DeviceError&) {
        return Presence::unreadable;
    }
}

enum class Walk {
    home, // the home marker was seen
    away, // the screen was read and is not the home screen
    unreadable, // no look of the walk could read the screen
};

// Taps each present, clickable return control in turn; home as soon as the home marker
// shows (it is looked for after every control).
Walk walk_home(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    bool read = false;
    for (const ScreenElement* control :
        { &wechat.up_indicator, &wechat.up_indicator_button, &wechat.moments_back, &wechat.album_back }) {
        ignoring_device_failures([&] {
            if (is_present(device, *control) && element_info(device, *control).clickable)
                tap(device, *control);
        });
        const Presence marker = marker_presence(run, device);
        if (marker == Presence::seen)
            return Walk::home;
        read = read || marker == Presence::absent;
    }
    return read ? Walk::away : Walk::unreadable;
}

// Whether the element stands in a dialog of that package: a window of its own, smaller
// than the screen. A chat row that reads like a dialog's button is in the app's full
// window, and is never taken for one.
bool in_dialog_window(const RunContext& run, const Element& element, const std::string& package)
{
    Element window = element;
    while (window.has_parent())
        window = window.parent();
    const Bounds& b = window.bounds();
    const bool smaller = b.left > 0 || b.top > 0 || (run.screen_width > 0 && b.right < run.screen_width)
        || (run.screen_height > 0 && b.bottom < run.screen_height);
    return smaller && window.info().package == package && element.info().package == package;
}

} // namespace

bool close_popup(RunContext& run, Device& device)
{
    for (const PopupDialog& popup : run.wechat.popups) {
        bool closed = false;
        ignoring_device_failures([&] {
            for (const Element& sign : find_all(device, popup.sign)) {
                if (!in_dialog_window(run, sign, popup.package))
                    continue;
                if (popup.close.name == popup.sign.name)
                    sign.tap();
                else
                    tap(device, popup.close);
                closed = true;
                return;
            }
        });
        if (closed) {
            run.sink.report(events::PopupClosed { popup.name });
            return true;
        }
    }
    return false;
}

void open_wechat(RunContext& run, Device& device, const std::string& package)
{
    if (device.current_package() == package) {
        run.sink.update_view("微信已经在运行...");
        return;
    }
    device.start_app(package);
    run.clock.sleep_for(10s);
    run.sink.update_view("微信已启动..");
}

void back_to_index(RunContext& run, Device& device, const BackToIndexLimits& limits)
{
    const auto started = run.clock.steady_now();
    bool restarted = false;
    // Since when every probe found the device gone; unset while it answers.
    Clock::SteadyTime gone_since {};
    bool gone = false;
    // Walks that read the screen; only they count towards Back: pressed on a screen that
    // could not be read, Back may well leave WeChat's home screen.
    int read_walks = 0;
    for (;;) {
        const Walk walk = walk_home(run, device);
        if (walk == Walk::home)
            return;
        // A dialog in front hides every control: close it, and the next walk gets home.
        close_popup(run, device);
        const bool read = walk == Walk::away;
        if (read && ++read_walks < limits.walks_before_back)
            continue;
        // Lost, or the screen unreadable: the automation server may be the cause, and this
        // is between passes, where bringing it back is allowed.
        ignoring_device_failures([&] { device.between_passes(); });
        // Every step above swallows failures; a device that is gone shows here.
        try {
            device.current_package();
            gone = false;
        } catch (const DeviceGone&) {
            const auto now = run.clock.steady_now();
            if (!gone) {
                gone = true;
                gone_since = now;
            } else if (now - gone_since >= limits.device_gone_after) {
                throw;
            }
        } catch (const DeviceError&) {
        }
        const auto lost_for = run.clock.steady_now() - started;
        if (lost_for >= limits.give_up_after) {
            std::string front = "未知";
            ignoring_device_failures([&] { front = device.current_package().value_or("无"); });
            throw DeviceError("5分钟内未能回到微信首页，当前前台应用：" + front);
        }
        if (!restarted && lost_for >= limits.restart_after) {
            restarted = true;
            run.sink.update_view("2分钟内未能回到微信首页，重新启动微信...");
            ignoring_device_failures([&] { device.start_app(wechat_package); });
        } else if (read && read_walks % limits.walks_before_back == 0) {
            run.sink.update_view("连续" + std::to_string(limits.walks_before_back) + "次未找到微信首页，按返回键...");
            ignoring_device_failures([&] { device.press_back(); });
        }
        // Once lost, walks are spaced out so the escalation is measured in time and the
        // device is not flooded.
        run.clock.sleep_for(limits.pause_when_lost);
    }
}

void move_screen(RunContext& run, Device& device)
{
    const double x = run.screen_width / 2.0;
    device.swipe(x, run.screen_height * 0.9, x, run.screen_height * 0.1, std::chrono::milliseconds(500));
}

void scroll_list(RunContext& run, Device& device)
{
    // 50 % of the height in 2 s: a release at a quarter of a screen a second, which flings
    // on by a few pixels only (a 0.5 s swipe of 80 % flings on by some 40 % more).
    const double x = run.screen_width / 2.0;
    device.swipe(x, run.screen_height * 0.75, x, run.screen_height * 0.25, std::chrono::milliseconds(2000));
    run.clock.sleep_for(1s);
}

void scroll_list_back(RunContext& run, Device& device)
{
    const double x = run.screen_width / 2.0;
    device.swipe(x, run.screen_height * 0.2, x, run.screen_height * 0.85, std::chrono::milliseconds(300));
    run.clock.sleep_for(1s);
}

} // namespace tolvane
