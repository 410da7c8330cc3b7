#pragma once
// The control channel of the simulated phone: newline-delimited JSON on a loopback TCP
// port. Each request line is an object with "cmd" and its arguments; each answer line is
// an object with "ok" (and "error" when false). README.md lists the commands and switches.
#include "adb_transport.h"
#include "device.h"
#include "loop.h"

#include <nlohmann/json.hpp>

#include <list>
#include <memory>

namespace phonesim {

// Runs one control command on the phone's thread; `transport` may be null (in-process use).
Task<nlohmann::json> control_command(Device& device, AdbTransport* transport, nlohmann::json request);
// The same, driven to its end on the calling thread (in-process use).
nlohmann::json run_control_command(Device& device, AdbTransport* transport, const nlohmann::json& request);

// The channel's port and clients, on the phone's loop. Each call runs on the loop's thread.
class ControlServer {
public:
    ControlServer(Device& device, Loop& loop, AdbTransport* transport, LogFn log);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free one); returns the port. Throws std::runtime_error.
    int start(int port);
    void stop();
    // Clients connected now.
    std::size_t clients();

private:
    struct Client {
        Client(Loop& loop, int fd)
            : link(loop, fd, [] {})
        {
        }
        Connection link;
        Scheduler::TaskId task = 0;
    };
    Task<> serve(std::shared_ptr<Client> client);

    Device& device_;
    Loop& loop_;
    AdbTransport* transport_;
    LogFn log_;
    std::unique_ptr<Listener> listener_;
    std::list<std::shared_ptr<Client>> clients_;
};

} // namespace phonesim
