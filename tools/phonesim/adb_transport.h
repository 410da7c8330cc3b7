#pragma once
// The device side of the ADB transport on a loopback TCP port, as an emulator's adbd
// answers the adb server: CNXN handshake without AUTH, multiplexed streams with flow
// control, and the services shell: (raw and v2), exec:, sync: and tcp:PORT. Each
// connection has a reader thread; each stream's service runs on a thread of its own, an
// idle one of an earlier stream when there is one.
#include "adb_message.h"
#include "device.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace phonesim {

using LogFn = std::function<void(const std::string&)>;

class AdbConnection;
class ServicePool;

// Phonesim's own time over the requests it answered: each counts from the request being
// complete in the transport (the stream of a command opened, the last bytes of an HTTP
// request received) until the last message of its answer is ready for the socket. The
// kernel's copy to the peer is the link's part, as a USB or network hop would be. The
// benchmark divides it by the round trip the client sees.
struct ServiceTime {
    long requests = 0;
    std::chrono::nanoseconds busy { 0 };
};

struct ServiceMeter;

class AdbTransport {
public:
    AdbTransport(Device& device, LogFn log);
    ~AdbTransport();
    AdbTransport(const AdbTransport&) = delete;
    AdbTransport& operator=(const AdbTransport&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and starts accepting; returns the port.
    // Throws std::runtime_error when the port cannot be bound.
    int start(int port);
    // Closes the port and every connection, and waits for their threads.
    void stop();
    int port() const { return port_; }
    // Drops every connection at once (the emulator's adbd restarting).
    void drop_connections();
    // Shell and exec commands and HTTP requests answered so far, and phonesim's time on them.
    ServiceTime service_time() const;

private:
    void accept_loop();

    Device& device_;
    LogFn log_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;
    std::mutex mutex_;
    std::shared_ptr<ServiceMeter> meter_;
    // Declared before the connections: their streams' services run on its threads.
    std::unique_ptr<ServicePool> pool_;
    std::list<std::shared_ptr<AdbConnection>> connections_;
};

} // namespace phonesim
