#pragma once
// The control channel of the simulated phone: newline-delimited JSON on a loopback TCP
// port. Each request line is an object with "cmd" and its arguments; each answer line is
// an object with "ok" (and "error" when false). See README.md for the commands.
#include "adb_transport.h"
#include "device.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace phonesim {

// Runs one control command; `transport` may be null (in-process use).
nlohmann::json run_control_command(Device& device, AdbTransport* transport, const nlohmann::json& request);

class ControlServer {
public:
    ControlServer(Device& device, AdbTransport* transport, LogFn log);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds 127.0.0.1:port (0: a free one); returns the port. Throws std::runtime_error.
    int start(int port);
    void stop();

private:
    void serve(int fd);
    void serve_lines(int fd);

    Device& device_;
    AdbTransport* transport_;
    LogFn log_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::pair<int, std::thread>> clients_;
};

} // namespace phonesim
