#include "device/adb/errors.h"
#include "device/adb/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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
    char* text = nullptr;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = text ? text : ("错误 " + std::to_string(error));
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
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

SOCKET as_socket(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

} // namespace

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_), timeout_(other.timeout_)
{
    other.handle_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        timeout_ = other.timeout_;
        other.handle_ = -1;
    }
    return *this;
}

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
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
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
        // A refused connect shows as an error event, not as writable.
        if (!wait_ready(s, POLLWRNORM, timeout))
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

std::string Socket::read_exact(std::size_t n)
{
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        std::string part = read_some(n - out.size());
        if (part.empty())
            throw DeviceError("与 ADB 服务的连接意外中断");
        out += part;
    }
    return out;
}

std::string Socket::read_to_end()
{
    std::string out;
    for (;;) {
        std::string part = read_some();
        if (part.empty())
            return out;
        out += part;
    }
}

void Socket::shutdown_write()
{
    ::shutdown(as_socket(handle_), SD_SEND);
}

} // namespace tolvane::adb
