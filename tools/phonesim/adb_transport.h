#pragma once
// The device side of the ADB transport on a loopback port, as an emulator's adbd answers
// the adb server: CNXN without AUTH, multiplexed streams with flow control (a WRTE waits
// for the host's OKAY before the next), and the services shell: (raw and v2), exec:,
// sync: (sync.h) and tcp:6790 (the automation server). It runs on the phone's loop: each
// stream's service is a coroutine that waits for the host's bytes or the phone's clock
// without holding up the other streams and connections.
#include "adb_message.h"
#include "device.h"
#include "loop.h"

#include <list>
#include <memory>
#include <optional>

namespace phonesim {

class AdbConnection;

// One stream as its service sees it.
class AdbStream {
public:
    AdbStream(Scheduler& scheduler, AdbConnection* link, std::uint32_t local, std::uint32_t remote)
        : scheduler_(scheduler)
        , link_(link)
        , local_(local)
        , remote_(remote)
    {
    }
    // Up to `max` of the host's bytes; nothing once its input has ended (CLSE, the link
    // gone) or `give_up()` holds.
    Task<std::optional<std::string>> read(std::size_t max, std::function<bool()> give_up = nullptr);
    Task<std::optional<std::string>> read_exact(std::size_t n);
    // Sent in WRTEs of at most the host's size, each after the OKAY of the one before.
    void write(std::string_view data);
    // CLSE once what was written is sent.
    void close();
    bool closed() const { return closed_; }

private:
    friend class AdbConnection;
    // The stream is over for its service: nothing more comes in or goes out.
    void end()
    {
        closed_ = input_ended_ = true;
        link_ = nullptr;
    }
    Scheduler& scheduler_;
    AdbConnection* link_; // null once the link is gone
    std::uint32_t local_, remote_;
    std::string input_, output_;
    bool input_ended_ = false, awaiting_ack_ = false, closing_ = false, closed_ = false;
};

// The transport's port and connections. Each call runs on the loop's thread.
class AdbTransport {
public:
    AdbTransport(Device& device, Loop& loop, LogFn log);
    ~AdbTransport();
    AdbTransport(const AdbTransport&) = delete;
    AdbTransport& operator=(const AdbTransport&) = delete;

    // Listens on 127.0.0.1:port (0: a free port); returns the port. Throws
    // std::runtime_error when the port cannot be bound.
    int start(int port);
    // Closes the port and every connection.
    void stop();
    int port() const { return port_; }
    // Drops every connection at once (the emulator's adbd restarting).
    void drop_connections();
    std::size_t connections();

private:
    void accept(int fd);

    Device& device_;
    Loop& loop_;
    LogFn log_;
    std::unique_ptr<Listener> listener_;
    std::list<std::unique_ptr<AdbConnection>> connections_;
    std::list<std::unique_ptr<Connection>> refusing_;
    int port_ = 0;
};

} // namespace phonesim
