#include "test_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace phonesim::test {

namespace {

int connect_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

RawAdb::RawAdb(int port)
    : fd_(connect_loopback(port))
{
}

RawAdb::~RawAdb()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void RawAdb::send_bytes(const std::string& bytes)
{
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<AdbMessage> RawAdb::read(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (buffer_.size() >= 24) {
            const std::uint32_t len = read_le32(buffer_, 12);
            if (buffer_.size() >= 24 + len) {
                AdbMessage m { read_le32(buffer_, 0), read_le32(buffer_, 4), read_le32(buffer_, 8),
                    buffer_.substr(24, len) };
                last_checksum_ = read_le32(buffer_, 16);
                buffer_.erase(0, 24 + len);
                return m;
            }
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                  .count();
        if (left <= 0 || fd_ < 0)
            return std::nullopt;
        pollfd p { fd_, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

bool RawAdb::closed_by_peer(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p { fd_, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

AdbMessage RawAdb::handshake(std::uint32_t max, std::uint32_t version)
{
    send({ a_cnxn, version, max, "host::features=shell_v2,cmd,stat_v2" });
    auto m = read();
    if (!m || m->command != a_cnxn)
        throw std::runtime_error("no CNXN from the device");
    return *m;
}

std::string RawAdb::run(const std::string& service, std::uint32_t local_id, bool* refused, std::uint32_t* largest_write)
{
    send({ a_open, local_id, 0, service + std::string(1, '\0') });
    std::string out;
    if (refused)
        *refused = false;
    for (;;) {
        auto m = read(10000);
        if (!m)
            throw std::runtime_error("stream " + service + " stalled");
        if (m->arg1 != local_id)
            continue;
        if (m->command == a_clse) {
            if (refused && m->arg0 == 0)
                *refused = true;
            send({ a_clse, local_id, m->arg0, {} });
            return out;
        }
        if (m->command == a_wrte) {
            out += m->data;
            if (largest_write && m->data.size() > *largest_write)
                *largest_write = static_cast<std::uint32_t>(m->data.size());
            send({ a_okay, local_id, m->arg0, {} });
        }
    }
}

int spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

std::string apk(const std::string& version, const std::string& name)
{
    const char* dir = std::getenv("TOLVANE_APK_DIR");
    const char* home = std::getenv("HOME");
    const std::string base = dir ? dir : std::string(home ? home : "") + "/.cache/tolvane/apks";
    std::ifstream in(base + "/" + version + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

nlohmann::json http_json(int port, const std::string& method, const std::string& path, const nlohmann::json& body)
{
    const int fd = connect_loopback(port);
    if (fd < 0)
        throw std::runtime_error("cannot connect to the forwarded port");
    const std::string payload = body.is_null() ? "" : body.dump();
    const std::string request = method + " " + path
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
          "Content-Type: application/json; charset=utf-8\r\nContent-Length: "
        + std::to_string(payload.size()) + "\r\n\r\n" + payload;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        response.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t head = response.find("\r\n\r\n");
    if (head == std::string::npos || response.size() < 12)
        throw std::runtime_error("no HTTP answer: " + response.substr(0, 200));
    nlohmann::json j = nlohmann::json::parse(response.substr(head + 4));
    j["status"] = std::stoi(response.substr(9, 3));
    return j;
}

} // namespace phonesim::test
