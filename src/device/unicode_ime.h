#pragma once
// Appium Settings' UnicodeIME on the device, through which the shell types any text:
// installed when missing (the APK chosen by its manifest's minSdkVersion), enabled and made
// the current input method before the shell types, and the operator's own input method set
// back by restore().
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
    // lacks it; cheap when it is current already. Throws DeviceError naming the cause when
    // it cannot be installed or selected.
    void select(int sdk_level);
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
