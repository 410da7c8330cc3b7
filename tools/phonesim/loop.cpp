#include "loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace phonesim {

Loop::Loop(Scheduler& scheduler)
    : scheduler_(scheduler)
{
    if (auto* system = dynamic_cast<tolvane::SystemClock*>(&scheduler.clock()))
        scale_ = system->scale();
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
}

Loop::~Loop()
{
    post([this] { stopping_ = true; });
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void Loop::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
}

Loop::Id Loop::watch(int fd, std::function<short()> events, std::function<void(short)> ready)
{
    watches_[next_id_] = { fd, std::move(events), std::move(ready) };
    return next_id_++;
}

void Loop::unwatch(Id id)
{
    watches_.erase(id);
}

void Loop::run()
{
    while (!stopping_)
        turn();
}

int Loop::timeout() const
{
    const auto next = scheduler_.next_deadline();
    if (!next)
        return -1;
    const double left = std::chrono::duration<double>(*next - scheduler_.now()).count();
    if (left <= 0 || scale_ <= 0)
        return 0;
    return static_cast<int>(std::ceil(left / scale_ * 1000));
}

void Loop::turn()
{
    std::vector<pollfd> fds { { wake_[0], POLLIN, 0 } };
    std::vector<Id> ids { 0 };
    for (const auto& [id, w] : watches_) {
        const short events = w.events();
        fds.push_back({ events ? w.fd : -1, events, 0 });
        ids.push_back(id);
    }
    const int wait = timeout();
    const int n = ::poll(fds.data(), fds.size(), wait);
    if (n == 0 && wait == 0 && scale_ <= 0)
        if (const auto next = scheduler_.next_deadline(); next && *next > scheduler_.now())
            scheduler_.clock().sleep_for(*next - scheduler_.now());
    if (fds[0].revents) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) { }
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (auto& fn : work)
            fn();
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        auto it = watches_.find(ids[i]);
        if (fds[i].revents == 0 || it == watches_.end())
            continue;
        auto ready = it->second.ready; // the handler may unwatch itself
        ready(fds[i].revents);
    }
    scheduler_.resume_ready();
}

// ---------------------------------------------------------------------------------------

Listener::Listener(Loop& loop, int port, std::function<void(int)> accepted)
    : loop_(loop)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    id_ = loop_.watch(
        fd_, [] { return short(POLLIN); },
        [this, accepted = std::move(accepted)](short) {
            for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                accepted(fd);
        });
}

Listener::~Listener()
{
    loop_.unwatch(id_);
    ::close(fd_);
}

Connection::Connection(Loop& loop, int fd, std::function<void()> changed)
    : loop_(loop)
    , fd_(fd)
    , changed_(std::move(changed))
{
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    id_ = loop_.watch(
        fd_, [this] { return short(ended_ ? 0 : POLLIN | (out_.empty() ? 0 : POLLOUT)); },
        [this](short revents) { ready(revents); });
}

Connection::~Connection()
{
    loop_.unwatch(id_);
    if (reset_) {
        linger l { 1, 0 };
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd_);
}

void Connection::send(std::string_view bytes)
{
    if (ended_)
        return;
    out_.append(bytes);
    flush();
}

void Connection::flush()
{
    while (!out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest when the peer has taken some
        if (n <= 0) {
            out_.clear(); // the link failed: reading finds out and says so
            return;
        }
        out_.erase(0, static_cast<std::size_t>(n));
    }
}

void Connection::shutdown()
{
    ::shutdown(fd_, SHUT_RDWR);
    out_.clear();
}

void Connection::ready(short revents)
{
    if (revents & POLLOUT)
        flush();
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            ended_ = true;
            break;
        }
        input.append(buf, static_cast<std::size_t>(n));
    }
    auto changed = changed_;
    changed(); // last: it may destroy this connection
}

} // namespace phonesim
