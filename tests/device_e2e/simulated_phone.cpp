#include "simulated_phone.h"

#include "platform/process.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolvane::test {

SimulatedPhone::SimulatedPhone(const std::vector<std::string>& args)
{
#ifdef TOLVANE_PHONESIM_PROGRAM
    SystemLauncher launcher;
    if (launcher.run_and_wait(TOLVANE_PHONESIM_PROGRAM, args) != 0)
        throw std::runtime_error("phonesim did not start (is another one on port 7555?)");
    pid_ = control({ { "cmd", "ping" } })["pid"].get<long>();
#else
    (void)args;
    throw std::runtime_error("phonesim is not built");
#endif
}

SimulatedPhone::~SimulatedPhone()
{
    stop();
}

void SimulatedPhone::stop()
{
    if (pid_ <= 0)
        return;
    end_process(pid_);
    pid_ = 0;
}

void SimulatedPhone::end_process(long pid)
{
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // Wait until its ports are free again for the next test.
    for (int i = 0; i < 300 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        if (stat >> pid_field >> name >> state && state == "Z")
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

nlohmann::json SimulatedPhone::control(const nlohmann::json& request)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(7556);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("the phone's control channel does not answer");
    }
    std::string line = request.dump() + "\n";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    ssize_t n;
    while (answer.find('\n') == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return nlohmann::json::parse(answer);
}

} // namespace tolvane::test
