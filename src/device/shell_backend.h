#pragma once
// The fallback backend: plain shell commands (`uiautomator dump`, `input`, `dumpsys`,
// `monkey`). Slow (a Java process starts on the device for each step), but it needs
// nothing on the device except Appium Settings' UnicodeIME, through which it types any
// text: installed and selected between passes (never in the middle of a reply), or at the
// first typing when no pause came before. The operator's input method is set back when the
// backend is destroyed.
#include "device/device_backend.h"
#include "device/device_shell.h"
#include "device/ui_tree.h"
#include "device/unicode_ime.h"

#include <memory>
#include <vector>

namespace tolvane {

struct ShellOptions {
    // Where the Appium Settings APKs are; see apk_choice.h.
    std::string apk_root;
    DeviceLog log;
};

class ShellBackend final : public DeviceBackend {
public:
    ShellBackend(std::shared_ptr<DeviceShell> shell, ShellOptions options);
    ~ShellBackend() override;
    ShellBackend(const ShellBackend&) = delete;
    ShellBackend& operator=(const ShellBackend&) = delete;

    std::string name() const override { return "shell"; }
    std::string dump_hierarchy() override;
    void tap(int x, int y) override;
    void swipe(int x1, int y1, int x2, int y2, std::chrono::milliseconds duration) override;
    // Types through the UnicodeIME; when it cannot be had, plainly for printable ASCII.
    // Reads the field back and throws DeviceError when it does not hold the text.
    void type_text(const std::string& text) override;
    void press_key(int keycode) override;
    std::optional<std::string> current_package() override;
    void start_app(const std::string& package) override;
    ScreenSize screen_size() override;
    Record device_info() override;
    std::string run_shell(const std::string& command) override { return run(command); }
    // Installs and selects the UnicodeIME, so that no reply waits for it. Throws nothing.
    void between_passes() override;
    // A UnicodeIME left selected by an earlier run gives way to the operator's input method
    // (see UnicodeIme::put_back_left_over). Throws DeviceError when the device cannot be
    // reached.
    void put_back_left_over_input_method() { ime_.put_back_left_over(); }

    // The device's SDK level (ro.build.version.sdk), read once.
    int sdk_level();

private:
    std::string run(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The focused field, or nothing when no field has the focus.
    std::optional<ElementInfo> focused_field();
    std::optional<std::string> focused_text();
    // Deletes what the field holds (its text as read before typing; nothing: unknown).
    void clear_field(const std::optional<std::string>& content);
    void check_typed(const std::string& text);
    // The commands that type the text; throws DeviceError when it cannot be typed. Sets
    // `switched` when it made the UnicodeIME the current input method.
    std::vector<std::string> typing_commands(const std::string& text, bool& switched);
    // Selects the UnicodeIME unless it is known to be unavailable; true when it switched.
    bool select_ime();

    std::shared_ptr<DeviceShell> shell_;
    DeviceLog log_;
    UnicodeIme ime_;
    // Why the UnicodeIME cannot be had, once known.
    std::optional<std::string> ime_unavailable_;
    int sdk_ = 0;
};

// The device facts that both backends log: getprop values and the SDK level.
Record read_device_facts(DeviceShell& shell);
// ro.build.version.sdk; throws DeviceError when the device does not tell it.
int read_sdk_level(DeviceShell& shell);

} // namespace tolvane
