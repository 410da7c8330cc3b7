#include "device/adb/errors.h"
#include "device/adb/socket.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/windows_text.h"

namespace tolvane::adb {

namespace {

// Winsock needs one start-up per process before the first socket.
struct WinsockStartup {
    WinsockStartup()
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
};

void ensure_winsock()
{
    static WinsockStartup startup;
}

std::string describe(int error)
{
    return windows::system_message(static_cast<DWORD>(error));
}

bool wait_ready(SOCKET s, short events, Socket::Timeout timeout)
{
    WSAPOLLFD p {};
    p.fd = s;
    p.events = events;
    int n = ::WSAPoll(&p, 1, static_cast<INT>(timeout.count()));
    if (n > 0)
        return true;
    if (n == 0)
        return false;
    throw DeviceError("与 ADB 服务的连接出错：" + describe(::WSAGetLastError()));
}

// Waits for a connect in progress: true when it finished (well or not), false on timeout.
// select() rather than WSAPoll, which on older Windows 10 never reports a refused connect.
bool wait_connected(SOCKET s, Socket::Timeout timeout)
{
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit {};
    limit.tv_sec = static_cast<long>(timeout.count() / 1000);
    limit.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    int n = ::select(0, nullptr, &writable, &failed, &limit);
    if (n < 0)
        throw DeviceError("与 ADB 服务的连接出错：" + describe(::WSAGetLastError()));
    return n > 0;
}

SOCKET as_socket(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

} // namespace

void Socket::close()
{
    if (handle_ >= 0) {
        ::closesocket(as_socket(handle_));
        handle_ = -1;
    }
}

Socket Socket::connect_local(std::uint16_t port, Timeout timeout)
{
    ensure_winsock();
    // Not inherited: a program we start (an adb server) must not keep our connection open.
    SOCKET s
        = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        throw DeviceError("无法创建网络连接：" + describe(::WSAGetLastError()));
    Socket socket(static_cast<std::intptr_t>(s));
    socket.timeout_ = timeout;
    u_long nonblocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonblocking);
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            throw ConnectionRefused("无法连接本机端口 " + std::to_string(port) + "：" + describe(error));
        if (!wait_connected(s, timeout))
            throw SocketTimeout("连接本机端口 " + std::to_string(port) + " 超时");
        int so_error = 0;
        int length = sizeof so_error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length);
        if (so_error != 0)
            throw ConnectionRefused("无法连接本机端口 " + std::to_string(port) + "：" + describe(so_error));
    }
    return socket;
}

void Socket::write_all(std::string_view bytes)
{
    SOCKET s = as_socket(handle_);
    while (!bytes.empty()) {
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        int n = ::send(s, bytes.data(), chunk, 0);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            if (!wait_ready(s, POLLWRNORM, timeout_))
                throw SocketTimeout("向 ADB 服务发送数据超时");
            continue;
        }
        throw DeviceError("与 ADB 服务的连接已断开：" + describe(error));
    }
}

std::string Socket::read_some(std::size_t max)
{
    SOCKET s = as_socket(handle_);
    std::string buffer(max, '\0');
    for (;;) {
        int n = ::recv(s, buffer.data(), static_cast<int>(std::min<std::size_t>(max, 1 << 20)), 0);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            if (!wait_ready(s, POLLRDNORM, timeout_))
                throw SocketTimeout("等待设备回答超时");
            continue;
        }
        if (error == WSAECONNRESET)
            return {};
        throw DeviceError("与 ADB 服务的连接出错：" + describe(error));
    }
}

void Socket::shutdown_write()
{
    ::shutdown(as_socket(handle_), SD_SEND);
}

} // namespace tolvane::adb
