#pragma once
// What a device backend supplies to the device handle: the primitives on coordinates and
// the screen's raw element tree. Implementations: the UiAutomator2 server, the plain shell,
// and the two together (server_with_fallback.h). A backend is used from one thread at a
// time.
#include "device/device_errors.h"
#include "formats/record_text.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tolvane {

// Receives the device layer's log lines (Chinese, one per event worth the operator's
// attention: an installation, the automation server lost or back). May be empty.
using DeviceLog = std::function<void(const std::string&)>;

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// Android key codes the handle presses.
inline constexpr int keycode_home = 3;
inline constexpr int keycode_back = 4;
inline constexpr int keycode_enter = 66;

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // A short name for log lines: "UiAutomator2" or "shell".
    virtual std::string name() const = 0;
    // The current element tree as XML. Throws LookFailed for a failed look, DeviceGone
    // when the device cannot be reached.
    virtual std::string dump_hierarchy() = 0;
    virtual void tap(int x, int y) = 0;
    virtual void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) = 0;
    // Clears the focused input field, then enters the text exactly as given; throws
    // DeviceError with a Chinese message when the text did not arrive as given.
    virtual void type_text(const std::string& text) = 0;
    virtual void press_key(int keycode) = 0;
    // The package of the app in front; nothing when none is known.
    virtual std::optional<std::string> current_package() = 0;
    virtual void start_app(const std::string& package) = 0;
    virtual ScreenSize screen_size() = 0;
    virtual Record device_info() = 0;
    // Runs a command through the device's shell and returns what it printed. Throws
    // DeviceError: the default, for a backend without a shell; DeviceGone when the device
    // cannot be reached.
    virtual std::string run_shell(const std::string& command)
    {
        throw DeviceError("当前的设备连接不能执行命令：" + command);
    }
    // Called between two passes of the automation, never inside one: upkeep that may take
    // seconds (bringing a lost automation server back) belongs here. Throws nothing for
    // the sake of that upkeep.
    virtual void between_passes() { }
};

} // namespace tolvane
