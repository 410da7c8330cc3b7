#include "control_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace phonesim {

nlohmann::json control(int port, const nlohmann::json& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + " (" + why + ")");
    }
    const std::string line = request.dump() + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("the control channel closed while sending");
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buf[65536];
    ssize_t n = 0;
    while (answer.find('\n') == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t end = answer.find('\n');
    if (end == std::string::npos)
        throw std::runtime_error("the control channel closed without an answer");
    nlohmann::json j = nlohmann::json::parse(answer.substr(0, end), nullptr, false);
    if (j.is_discarded())
        throw std::runtime_error("the control channel answered something that is not JSON");
    return j;
}

} // namespace phonesim
