#include "device/adb/socket.h"
#include "device/adb/errors.h"

// The parts of the connection that are the same on every system; the system calls are in
// posix_socket.cpp and windows_socket.cpp.
namespace tolvane::adb {

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket&& other) noexcept
    : handle_(other.handle_)
    , timeout_(other.timeout_)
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

} // namespace tolvane::adb
