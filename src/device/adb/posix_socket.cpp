#include "device/adb/errors.h"
#include "device/adb/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::adb {

namespace {

std::string describe(int error)
{
    return std::strerror(error);
}

// Waits until the descriptor is ready; false on timeout.
bool wait_ready(int fd, short events, Socket::Timeout timeout)
{
    pollfd p { fd, events, 0 };
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            throw DeviceError("与 ADB 服务的连接出错：" + describe(errno));
    }
}

} // namespace

void Socket::close()
{
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

Socket Socket::connect_local(std::uint16_t port, Timeout timeout)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw DeviceError("无法创建网络连接：" + describe(errno));
    Socket socket(fd);
    socket.timeout_ = timeout;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            throw ConnectionRefused("无法连接本机端口 " + std::to_string(port) + "：" + describe(errno));
        if (!wait_ready(fd, POLLOUT, timeout))
            throw SocketTimeout("连接本机端口 " + std::to_string(port) + " 超时");
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            throw ConnectionRefused("无法连接本机端口 " + std::to_string(port) + "：" + describe(error));
    }
    return socket;
}

void Socket::write_all(std::string_view bytes)
{
    int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLOUT, timeout_))
                throw SocketTimeout("向 ADB 服务发送数据超时");
            continue;
        }
        throw DeviceError("与 ADB 服务的连接已断开：" + describe(errno));
    }
}

std::string Socket::read_some(std::size_t max)
{
    int fd = static_cast<int>(handle_);
    std::string buffer(max, '\0');
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(fd, POLLIN, timeout_))
                throw SocketTimeout("等待设备回答超时");
            continue;
        }
        if (errno == ECONNRESET)
            return {};
        throw DeviceError("与 ADB 服务的连接出错：" + describe(errno));
    }
}

void Socket::shutdown_write()
{
    ::shutdown(static_cast<int>(handle_), SHUT_WR);
}

} // namespace tolvane::adb
