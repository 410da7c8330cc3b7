#pragma once
// The device layer's failures, told apart by what they mean to the automation: an element
// that did not show, a look at the screen that failed, a device that is gone. Each is a
// DeviceError whose what() is a Chinese text fit for the operator; a programming error is
// none of these.
#include "platform/error.h"

namespace tolvane {

// The device did not do what it was asked (an app that would not start, text that could
// not be typed, an answer that could not be understood), or cannot be reached.
class DeviceError : public Error {
public:
    using Error::Error;
};

// An element did not show within the implicit wait.
class ElementNotFound : public DeviceError {
public:
    using DeviceError::DeviceError;
};

// One look at the screen failed (the reading timed out, was killed or came back cut off):
// the device is still there, and the next look may succeed.
class LookFailed : public DeviceError {
public:
    using DeviceError::DeviceError;
};

// The device is gone: the adb server cannot be reached, does not list the device, or
// lists it offline or unauthorized.
class DeviceGone : public DeviceError {
public:
    using DeviceError::DeviceError;
};

} // namespace tolvane
