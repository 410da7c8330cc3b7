#pragma once
// The control channel of the simulated phone: newline-delimited JSON on a loopback TCP
// port. Each request line is an object with "cmd" and its arguments; each answer line is
// an object with "ok" (and "error" when false). README.md lists the commands and switches.
#include "adb_transport.h"
#include "device.h"
#include "thread_group.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace phonesim {

// Runs one control command; `transport` may be null (in-process use). Thread-safe.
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
    // Client threads not joined yet (a finished one is joined when the next client comes).
    std::size_t threads() { return clients_.size(); }

private:
    void serve(int fd);

    Device& device_;
    AdbTransport* transport_;
    LogFn log_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<int> open_fds_;
    ThreadGroup clients_;
};

} // namespace phonesim
