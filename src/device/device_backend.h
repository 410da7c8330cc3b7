#pragma once
// What a device backend supplies to the device handle: the primitives on coordinates and
// the screen's raw element tree. Two implementations: the UiAutomator2 server and the
// plain shell. A backend is used from one thread at a time.
#include "formats/record_text.h"
#include "platform/error.h"

#include <chrono>
#include <optional>
#include <string>

namespace tolvane {

// One look at the screen failed (timed out, cut off, the server was busy): the device is
// still there, and a wait looks again.
class LookFailed : public DeviceError {
public:
    using DeviceError::DeviceError;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

// Android key codes the handle presses.
inline constexpr int keycode_home = 3;
inline constexpr int keycode_back = 4;

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // A short name for log lines: "UiAutomator2" or "shell".
    virtual std::string name() const = 0;
    // The current element tree as XML. Throws LookFailed for a failed look and
    // DeviceError when the device cannot be reached.
    virtual std::string dump_hierarchy() = 0;
    virtual void tap(int x, int y) = 0;
    virtual void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) = 0;
    // Clears the focused input field, then enters the text exactly as given; throws
    // DeviceError with a Chinese message when this backend cannot type the text.
    virtual void type_text(const std::string& text) = 0;
    virtual void press_key(int keycode) = 0;
    // The package of the app in front; nothing when none is known.
    virtual std::optional<std::string> current_package() = 0;
    virtual void start_app(const std::string& package) = 0;
    virtual ScreenSize screen_size() = 0;
    virtual Record device_info() = 0;
};

} // namespace tolvane
