#pragma once
// A device backend straight onto the simulated phone's model, without ADB: what the real
// backends do over the wire, done by calls, so a whole pass runs in milliseconds on the
// test clock. It records the keys, the apps started, the taps and the upkeeps, and fails
// looks on demand (a screen that times out). Also a helper that writes a reply workbook
// with libxlsxwriter.
#include "device/device.h"
#include "phone.h"
#include "test_clock.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

class PhoneBackend final : public DeviceBackend {
public:
    explicit PhoneBackend(phonesim::Phone& phone)
        : phone_(phone)
    {
    }

    std::string name() const override { return "phone-model"; }
    std::string dump_hierarchy() override
    {
        if (failing_looks > 0) {
            --failing_looks;
            throw LookFailed("读取屏幕超时：Timed out after 10000 milliseconds waiting for root AccessibilityNodeInfo");
        }
        return phone_.dump_xml();
    }
    void tap(int x, int y) override
    {
        ++taps;
        if (before_tap)
            before_tap(taps);
        if (lose_tap && lose_tap(x, y))
            return;
        phone_.tap(x, y);
        if (after_tap)
            after_tap();
    }
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override
    {
        if (y2 < y1)
            ++swipes_up;
        phone_.swipe(x1, y1, x2, y2, static_cast<int>(duration.count()));
        // As over adb, the call returns once the finger has lifted.
        if (auto* clock = dynamic_cast<TestClock*>(&phone_.clock()))
            clock->advance(duration);
    }
    void type_text(const std::string& text) override
    {
        ++typings;
        if (before_typing)
            before_typing(typings);
        phone_.clear_focused_field();
        if (!phone_.type_text(text))
            throw DeviceError("没有获得焦点的输入框");
        if (after_typing)
            after_typing(typings);
    }
    void press_key(int keycode) override
    {
        keys.push_back(keycode);
        phone_.press_key(keycode);
    }
    std::optional<std::string> current_package() override
    {
        std::string package = phone_.current_package();
        if (package.empty())
            return std::nullopt;
        return package;
    }
    void start_app(const std::string& package) override
    {
        started.push_back(package);
        if (!phone_.start_app(package))
            throw DeviceError("无法启动应用 " + package);
    }
    ScreenSize screen_size() override { return { phone_.options().width, phone_.options().height }; }
    Record device_info() override { return { { "model", "phone-model" }, { "sdk", phone_.options().sdk } }; }
    void between_passes() override { ++upkeeps; }

    // Looks that fail from now on, one less each time.
    int failing_looks = 0;
    int upkeeps = 0;
    std::vector<int> keys;
    std::vector<std::string> started;
    int taps = 0;
    // Swipes that move a list towards its end.
    int swipes_up = 0;
    // Called with the tap's number (from 1) before the tap reaches the phone.
    std::function<void(int)> before_tap;
    // A tap that the phone never gets when this says so (a tap that opens nothing).
    std::function<bool(int x, int y)> lose_tap;
    // Called once the tap reached the phone.
    std::function<void()> after_tap;
    // Texts typed, and hooks called with their number (from 1) before and after each.
    int typings = 0;
    std::function<void(int)> before_typing;
    std::function<void(int)> after_typing;

private:
    phonesim::Phone& phone_;
};

// A reply workbook: a header row, then the rules (match text, reply text).
void write_workbook(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& rules);

} // namespace tolvane::test
