#pragma once
// Plain blocking sockets on 127.0.0.1 for the tests' own scripted servers, on Linux and
// under wine alike (the product's socket code is what the tests exercise through them),
// and free ports for the programs the tests start.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane::test {

class RawConnection {
public:
    RawConnection() = default;
    explicit RawConnection(std::intptr_t handle)
        : handle_(handle)
    {
    }
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept
        : handle_(other.handle_)
    {
        other.handle_ = -1;
    }
    RawConnection& operator=(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool valid() const { return handle_ != -1; }
    // Like send(2)/recv(2): bytes moved, 0 at the end, negative on failure. No SIGPIPE.
    long send(const void* data, std::size_t size);
    long send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }
    long recv(void* data, std::size_t size);
    void close();

private:
    std::intptr_t handle_ = -1;
};

class RawListener {
public:
    // Listens on a free port of 127.0.0.1.
    explicit RawListener(int backlog = 8);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits for the next connection; an invalid one once stop() was called.
    RawConnection accept();
    // Wakes a thread blocked in accept() and refuses further connections.
    void stop();

private:
    std::atomic<std::intptr_t> handle_ { -1 };
    std::uint16_t port_ = 0;
};

// A TCP port of 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t free_port();

} // namespace tolvane::test
