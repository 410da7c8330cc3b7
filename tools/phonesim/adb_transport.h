#pragma once
// The device side of the ADB transport on a loopback TCP port, as an emulator's adbd
// answers the adb server: CNXN without AUTH, multiplexed streams with flow control, and
// the services shell: (raw and v2), exec:, sync: and tcp:6790 (the automation server).
// Plain per connection: one thread reads its messages; each stream's service runs on a
// thread of its own that blocks as it reads and writes. Finished threads are joined as
// new ones start.
#include "adb_message.h"
#include "device.h"
#include "thread_group.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace phonesim {

using LogFn = std::function<void(const std::string&)>;

class AdbConnection;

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
    // Threads of connections and streams that have not been joined yet.
    std::size_t threads();

private:
    void accept_loop();

    Device& device_;
    LogFn log_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::shared_ptr<AdbConnection>> connections_;
    ThreadGroup connection_threads_;
};

} // namespace phonesim
