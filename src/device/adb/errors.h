#pragma once
// Failures of the ADB client that callers tell apart from a plain DeviceError.
#include "device/device_errors.h"

namespace tolvane::adb {

// Nothing listens on the adb server's port, and no server could be started: no device
// can be reached.
class ConnectionRefused : public DeviceGone {
public:
    using DeviceGone::DeviceGone;
};

// The peer said nothing within the time allowed.
class SocketTimeout : public DeviceError {
public:
    using DeviceError::DeviceError;
};

// The server or the device answered FAIL; what() holds its message.
class AdbFailure : public DeviceError {
public:
    using DeviceError::DeviceError;
};

} // namespace tolvane::adb
