#include "adb_server.h"

#include "platform/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::test {

std::uint16_t free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

AdbServer::AdbServer()
    : port_(free_port())
{
    if (run("start-server") != 0)
        throw std::runtime_error("adb start-server failed");
}

AdbServer::~AdbServer()
{
    kill();
}

int AdbServer::run(const std::string& args) const
{
    SystemLauncher launcher;
    std::vector<std::string> argv { "-P", std::to_string(port_) };
    std::string word;
    for (char c : args + " ") {
        if (c == ' ') {
            if (!word.empty())
                argv.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return launcher.run_and_wait(TOLVANE_ADB_PROGRAM, argv);
}

void AdbServer::kill() const
{
    run("kill-server");
}

} // namespace tolvane::test
