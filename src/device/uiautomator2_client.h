#pragma once
// The HTTP/JSON client of Appium's UiAutomator2 server on the device: one request per ADB
// stream to the device's port 6790, answers read as JSON. Its failures are typed, so the
// backend tells a server that is gone from one that answered with an error.
#include "device/adb/adb_client.h"
#include "device/automation_server.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace tolvane {

// The server answered with an HTTP error status; what() holds its error and message.
class HttpStatusError : public DeviceError {
public:
    HttpStatusError(int status, const std::string& message)
        : DeviceError(message)
        , status_(status)
    {
    }
    int status() const { return status_; }

private:
    int status_;
};

// The server's port on the device.
inline constexpr const char* uiautomator2_service = "tcp:6790";

class UiAutomator2Client {
public:
    UiAutomator2Client(std::shared_ptr<adb::AdbClient> adb, std::string serial);

    // "" or "/wd/hub", as the server's version routes.
    void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }
    // One exchange; the answer's JSON (an empty object for an empty body). Throws
    // ServerGone when the server does not answer or the session is gone, LookFailed for
    // the accessibility time-out of a busy screen, HttpStatusError for any other error
    // status, adb::SocketTimeout when the answer does not come in time, DeviceGone when
    // the device is gone.
    nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    std::string exchange(const std::string& request, std::chrono::milliseconds timeout, int& status);

    std::shared_ptr<adb::AdbClient> adb_;
    std::string serial_;
    std::string prefix_;
};

} // namespace tolvane
