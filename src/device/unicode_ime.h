#pragma once
// Appium Settings' UnicodeIME on the device, through which the shell types any text:
// installed when missing (the APK chosen by its manifest's minSdkVersion), enabled and made
// the current input method before the shell types, and the operator's own input method set
// back by restore(). The operator's method is also noted on the device, so that a run
// that ended without restore() (a crash, a pulled cable) is mended by the next one's
// put_back_left_over().
#include "device/device_backend.h"
#include "device/device_shell.h"

#include <optional>
#include <string>

namespace tolvane {

inline constexpr const char* unicode_ime_id = "io.appium.settings/.UnicodeIME";

// The UnicodeIME cannot be had on this device: no APK fits it, the package manager refused
// it, or the device would not select it.
class ImeUnavailable : public DeviceError {
public:
    using DeviceError::DeviceError;
};

class UnicodeIme {
public:
    // apk_root: where the Appium Settings APKs are (see apk_choice.h).
    UnicodeIme(DeviceShell& shell, std::string apk_root, DeviceLog log);

    // Makes the UnicodeIME the current input method, installing it first when the device
    // lacks it; cheap when it is current already. True when it switched the method (the
    // focused field may have lost the focus then). Throws DeviceError naming the cause
    // when it cannot be installed or selected.
    bool select(int sdk_level);
    // Whether the UnicodeIME is the current input method.
    bool selected();
    // When the UnicodeIME is the current input method (left by an earlier run: it shows no
    // keyboard, so the operator cannot type), sets the operator's method noted by that run
    // back, or else the first other enabled method; with none, disables the UnicodeIME so
    // that the system picks its default. True when it changed the method. Throws
    // DeviceError when the device cannot be reached.
    bool put_back_left_over();
    // Sets back the input method that was current before the first select() changed it;
    // nothing when select() never changed it. Throws DeviceError when the device refuses.
    void restore();

private:
    void install(int sdk_level);
    std::string current();

    DeviceShell& shell_;
    std::string apk_root_;
    DeviceLog log_;
    bool installed_ = false;
    // The operator's input method, to be set back; nothing until select() changed it.
    std::optional<std::string> previous_;
};

} // namespace tolvane
