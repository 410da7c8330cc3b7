#pragma once
// A device backend for the handle's contract tests: serves element trees that the test
// sets (or a function of the time on the test clock), records every action, and can lose
// the device or fail single looks.
#include "device/device_backend.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// A hierarchy in the form uiautomator dump prints, with the nodes given as XML.
std::string hierarchy(const std::string& nodes);
// One node; children go inside. bounds like "[0,0][720,100]".
std::string node(const std::string& cls, const std::string& attributes, const std::string& children = {});

class FakeBackend final : public DeviceBackend {
public:
    struct Action {
        std::string kind; // "tap", "swipe", "type", "key", "start"
        std::vector<int> numbers;
        std::string text;
    };

    // The screen as XML; consulted on every look.
    std::function<std::string()> screen = [] { return hierarchy(""); };
    // Looks that fail before the screen is served: each entry is either "timeout" (the
    // look throws LookFailed) or a text returned as the dump (e.g. a cut-off tree).
    std::deque<std::string> failing_looks;
    // Called at the start of every look (to let a look take time on the test clock).
    std::function<void()> on_look;
    bool lost = false;
    int dumps = 0;
    std::vector<Action> actions;
    std::optional<std::string> package = std::string("com.android.launcher3");

    std::string name() const override { return "fake"; }
    std::string dump_hierarchy() override;
    void tap(int x, int y) override;
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override;
    void type_text(const std::string& text) override;
    void press_key(int keycode) override;
    std::optional<std::string> current_package() override;
    void start_app(const std::string& package) override;
    ScreenSize screen_size() override;
    Record device_info() override;
    void between_passes() override;
    int upkeeps = 0;

private:
    void check_lost() const;
};

} // namespace tolvane::test
