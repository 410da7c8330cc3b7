#pragma once
// A TCP connection to a port on this machine (the adb server), with timeouts on every
// wait so that a silent peer fails an operation instead of freezing the run. One owner,
// one thread at a time. posix_socket.cpp / windows_socket.cpp implement it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::adb {

class Socket {
public:
    using Timeout = std::chrono::milliseconds;

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to 127.0.0.1:port. Throws ConnectionRefused when nothing listens there,
    // DeviceError on other failures.
    static Socket connect_local(std::uint16_t port, Timeout timeout);

    bool is_open() const { return handle_ >= 0; }
    void close();

    void set_timeout(Timeout timeout) { timeout_ = timeout; }
    Timeout timeout() const { return timeout_; }

    // Writes all bytes. Throws DeviceError when the peer is gone or the timeout passes.
    void write_all(std::string_view bytes);
    // Reads exactly n bytes. Throws DeviceError on end of stream or timeout.
    std::string read_exact(std::size_t n);
    // Reads what is there (at least one byte, at most max). Empty at end of stream.
    // Throws SocketTimeout when nothing comes within the timeout.
    std::string read_some(std::size_t max = 65536);
    // Reads until the peer closes the stream.
    std::string read_to_end();
    // Tells the peer that nothing more will be written.
    void shutdown_write();

private:
    explicit Socket(std::intptr_t handle)
        : handle_(handle)
    {
    }
    std::intptr_t handle_ = -1;
    Timeout timeout_ = std::chrono::seconds(10);
};

} // namespace tolvane::adb
