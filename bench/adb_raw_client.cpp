#include "adb_raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tolvane::bench {

namespace {

void send_all(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("adb: send failed");
        sent += static_cast<std::size_t>(n);
    }
}

std::string receive_exact(int fd, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, bytes.data() + got, size - got, 0);
        if (n <= 0)
            throw std::runtime_error("adb: connection closed");
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// A request: four hex digits of length, then the service; the server answers OKAY or FAIL.
void request(int fd, const std::string& service)
{
    char length[5];
    std::snprintf(length, sizeof length, "%04zx", service.size());
    send_all(fd, length + service);
    if (receive_exact(fd, 4) != "OKAY")
        throw std::runtime_error("adb: " + service + " refused");
}

class Fd {
public:
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

RawAdbClient::RawAdbClient(std::uint16_t port, std::string serial)
    : port_(port)
    , serial_(std::move(serial))
{
    Fd fd(connect_server());
    request(fd.get(), "host-serial:" + serial_ + ":features");
    const std::string features = receive_exact(fd.get(), std::stoul(receive_exact(fd.get(), 4), nullptr, 16));
    shell_v2_ = ("," + features + ",").find(",shell_v2,") != std::string::npos;
}

int RawAdbClient::connect_server() const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("adb: no server");
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::string RawAdbClient::shell(const std::string& command)
{
    Fd fd(connect_server());
    request(fd.get(), "host:transport:" + serial_);
    request(fd.get(), (shell_v2_ ? "shell,v2,raw:" : "shell:") + command);
    std::string output;
    if (!shell_v2_) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        return output;
    }
    // Packets of the shell protocol v2: an id byte (1 stdout, 2 stderr, 3 exit), a 32-bit
    // little-endian length, the data. The exit packet is the last.
    for (;;) {
        const std::string header = receive_exact(fd.get(), 5);
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(header[1]))
            | static_cast<std::size_t>(static_cast<unsigned char>(header[2])) << 8
            | static_cast<std::size_t>(static_cast<unsigned char>(header[3])) << 16
            | static_cast<std::size_t>(static_cast<unsigned char>(header[4])) << 24;
        const std::string data = receive_exact(fd.get(), length);
        if (header[0] == 1)
            output += data;
        else if (header[0] == 3)
            return output;
    }
}

} // namespace tolvane::bench
