#pragma once
// A backend served by a program of its own on the device (the automation server), brought
// up and stopped on demand, so that ServerWithFallback can restart it when it is gone.
#include "device/device_backend.h"

#include <string>

namespace tolvane {

// The server stopped answering (its port is closed, the stream broke, the session is
// gone); the device itself may still be there.
class ServerGone : public DeviceError {
public:
    using DeviceError::DeviceError;
};

// Its operations throw ServerGone when the server stopped answering.
class AutomationServer : public DeviceBackend {
public:
    // Installs what is needed, starts the server and opens its session; returns what runs
    // ("UiAutomator2 10.6.6"), for the log. Throws DeviceError when it cannot be brought up.
    virtual std::string start() = 0;
    // Stops the server on the device, so that another automation service (the shell's
    // `uiautomator dump`) can run. Throws DeviceError when the device cannot be reached.
    virtual void stop() = 0;
};

} // namespace tolvane
