#include "raw_socket.h"

#include <random>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tolvane::test {

namespace {

#ifdef _WIN32
struct WinsockStartup {
    WinsockStartup()
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void ensure_sockets()
{
    static WinsockStartup startup;
}
using native = SOCKET;
constexpr int send_flags = 0;
void close_native(std::intptr_t handle)
{
    ::closesocket(static_cast<native>(handle));
}
#else
void ensure_sockets() { }
using native = int;
constexpr int send_flags = MSG_NOSIGNAL;
void close_native(std::intptr_t handle)
{
    ::close(static_cast<native>(handle));
}
#endif

native as_native(std::intptr_t handle)
{
    return static_cast<native>(handle);
}

} // namespace

RawConnection::~RawConnection()
{
    close();
}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

long RawConnection::send(const void* data, std::size_t size)
{
    return static_cast<long>(
        ::send(as_native(handle_), static_cast<const char*>(data), static_cast<int>(size), send_flags));
}

long RawConnection::recv(void* data, std::size_t size)
{
    return static_cast<long>(::recv(as_native(handle_), static_cast<char*>(data), static_cast<int>(size), 0));
}

void RawConnection::close()
{
    if (handle_ != -1) {
        close_native(handle_);
        handle_ = -1;
    }
}

RawListener::RawListener(int backlog)
{
    ensure_sockets();
    const native s = ::socket(AF_INET, SOCK_STREAM, 0);
    handle_ = static_cast<std::intptr_t>(s);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(s, backlog);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

RawListener::~RawListener()
{
    stop();
}

RawConnection RawListener::accept()
{
    const std::intptr_t listening = handle_;
    if (listening == -1)
        return RawConnection();
    const native s = ::accept(as_native(listening), nullptr, nullptr);
#ifdef _WIN32
    if (s == INVALID_SOCKET)
        return RawConnection();
#else
    if (s < 0)
        return RawConnection();
#endif
    return RawConnection(static_cast<std::intptr_t>(s));
}

void RawListener::stop()
{
    const std::intptr_t listening = handle_.exchange(-1);
    if (listening == -1)
        return;
#ifndef _WIN32
    // Closing alone does not wake a blocked accept() on Linux; shutting down does.
    ::shutdown(as_native(listening), SHUT_RDWR);
#endif
    close_native(listening);
}

namespace {

bool can_listen_on(std::uint16_t port)
{
    ensure_sockets();
    const native s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close_native(static_cast<std::intptr_t>(s));
    return free;
}

} // namespace

std::uint16_t free_port()
{
    // Below the systems' ephemeral ranges (Linux from 32768, Windows from 49152): a port
    // handed out by the system for "any port" may become the local end of another
    // program's outgoing connection before the caller's program binds it; one from here
    // cannot.
    thread_local std::mt19937 pick { std::random_device {}() };
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<std::uint16_t>(ports(pick));
        if (can_listen_on(port))
            return port;
    }
    RawListener probe(1);
    return probe.port();
}

} // namespace tolvane::test
