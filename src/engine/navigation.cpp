#include "engine/navigation.h"

#include "platform/error.h"

#include <array>

namespace tolvane {

namespace {

Selector home_marker()
{
    return Selector::id_and_text(wechat_id("icon_tv"), "我");
}

const std::array<const char*, 4> return_controls { "actionbar_up_indicator", "actionbar_up_indicator_btn", "mec",
    "b5i" };

template <typename Step> void ignoring_failures(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
        // The walk goes on whatever the device answered.
    }
}

bool marker_present(Device& device)
{
    try {
        return device.is_present(home_marker());
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void open_wechat(RunContext& run, Device& device, const std::string& package)
{
    if (device.current_package() == package) {
        run.sink.update_view("微信已经在运行...");
        return;
    }
    device.start_app(package);
    run.clock.sleep_seconds(10);
    run.sink.update_view("微信已启动..");
}

void back_to_index(RunContext& run, Device& device, const BackToIndexLimits& limits)
{
    const auto started = run.clock.steady_now();
    bool restarted = false;
    for (int walk = 1;; ++walk) {
        for (const char* control : return_controls) {
            ignoring_failures([&] {
                Selector selector = Selector::id(wechat_id(control));
                if (device.is_present(selector) && device.element_info(selector).clickable)
                    device.tap(selector);
            });
            if (marker_present(device))
                return;
        }
        if (walk % limits.walks_before_back != 0 && walk < limits.walks_before_back)
            continue;
        const auto lost_for = run.clock.steady_now() - started;
        if (lost_for >= limits.give_up_after) {
            std::string front = "未知";
            ignoring_failures([&] { front = device.current_package().value_or("无"); });
            throw DeviceError("5分钟内未能回到微信首页，当前前台应用：" + front);
        }
        if (!restarted && lost_for >= limits.restart_after) {
            restarted = true;
            run.sink.update_view("2分钟内未能回到微信首页，重新启动微信...");
            ignoring_failures([&] { device.start_app(wechat_package); });
        } else if (walk % limits.walks_before_back == 0) {
            run.sink.update_view("连续" + std::to_string(limits.walks_before_back) + "次未找到微信首页，按返回键...");
            ignoring_failures([&] { device.press_back(); });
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

} // namespace tolvane
