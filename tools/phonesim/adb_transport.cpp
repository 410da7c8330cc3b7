#include "adb_transport.h"

#include "listen.h"
#include "uia2_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace phonesim {

namespace {

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put64(std::string& out, std::uint64_t v)
{
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t get32(const std::string& in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

bool send_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A shell v2 packet: id byte, LE length, data (0 stdin, 1 stdout, 2 stderr, 3 exit, 4 close stdin).
std::string v2_packet(char id, const std::string& data)
{
    std::string out(1, id);
    put32(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

// One stream: the host's bytes not read yet, and whether our last WRTE waits for its OKAY.
struct AdbStream {
    std::uint32_t local_id = 0;
    std::uint32_t remote_id = 0;
    std::deque<std::string> input;
    bool input_ended = false;
    bool awaiting_ack = false;
    bool closed = false;
};

class AdbConnection : public std::enable_shared_from_this<AdbConnection> {
public:
    AdbConnection(int fd, Device& device, LogFn log)
        : fd_(fd)
        , device_(device)
        , log_(std::move(log))
    {
    }
    ~AdbConnection() { ::close(fd_); }

    // Reads messages until the link ends, then ends the streams and waits for their services.
    void run();
    void shutdown_link() { ::shutdown(fd_, SHUT_RDWR); }
    bool finished() const { return finished_; }
    std::size_t threads() { return services_.size(); }

private:
    using StreamPtr = std::shared_ptr<AdbStream>;

    void handle(const AdbMessage& m);
    void open(std::uint32_t remote, const std::string& service);
    void send_locked(const AdbMessage& m);

    // For the services: each blocks until it can go on; false or nothing once the stream
    // or the link is gone.
    bool write(const StreamPtr& s, const std::string& data);
    // Up to `max` bytes; nothing at the end of the input; "" when `timeout` passed first.
    std::optional<std::string> read(
        const StreamPtr& s, std::size_t max, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    std::optional<std::string> read_exact(const StreamPtr& s, std::size_t n);
    void close(const StreamPtr& s);
    bool gone(const StreamPtr& s);

    void serve_shell(const StreamPtr& s, const std::string& command, bool v2, bool tty);
    void serve_sync(const StreamPtr& s);
    void serve_http(const StreamPtr& s, long generation);

    int fd_;
    Device& device_;
    LogFn log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, StreamPtr> streams_;
    std::uint32_t next_id_ = 1;
    std::uint32_t peer_max_ = max_payload_v1;
    // A peer of the first protocol version checks every message's checksum; newer ones
    // skip them, and so does a newer adbd: it sends 0.
    bool checksums_ = true;
    bool connected_ = false;
    bool dead_ = false;
    AdbMessageReader reader_;
    ThreadGroup services_;
    std::atomic<bool> finished_ { false };
};

void AdbConnection::run()
{
    char buf[64 * 1024];
    for (bool bad = false; !bad;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reader_.feed(buf, static_cast<std::size_t>(n));
        AdbMessage m;
        std::string problem;
        for (;;) {
            const auto r = reader_.next(m, problem);
            if (r == AdbMessageReader::Result::need_more)
                break;
            if (r == AdbMessageReader::Result::bad) {
                log_("dropping connection: " + problem);
                bad = true;
                break;
            }
            handle(m);
        }
    }
    {
        std::lock_guard lock(mutex_);
        dead_ = true;
        for (auto& [id, s] : streams_)
            s->closed = s->input_ended = true;
        streams_.clear();
    }
    changed_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    services_.join_all(); // they end on the closed streams
    finished_ = true;
}

void AdbConnection::send_locked(const AdbMessage& m)
{
    if (dead_)
        return;
    const std::uint32_t check = checksums_ || m.command == a_cnxn ? adb_checksum(m.data) : 0;
    if (!send_all(fd_,
            encode_adb_header(m.command, m.arg0, m.arg1, static_cast<std::uint32_t>(m.data.size()), check) + m.data))
        dead_ = true;
}

void AdbConnection::handle(const AdbMessage& m)
{
    if (m.command == a_cnxn) {
        const std::string banner = device_.banner();
        {
            std::lock_guard lock(mutex_);
            peer_max_ = std::min<std::uint32_t>(m.arg1, max_payload);
            checksums_ = m.arg0 < a_version;
            connected_ = true;
            // A new handshake ends what the link carried before.
            for (auto& [id, s] : streams_)
                s->closed = s->input_ended = true;
            streams_.clear();
            send_locked({ a_cnxn, a_version, max_payload, banner });
        }
        changed_.notify_all();
        reader_.set_max_payload(std::min<std::uint32_t>(m.arg1, max_payload));
        reader_.set_verify_checksums(m.arg0 < a_version);
        return;
    }
    if (!connected_ || m.command == a_auth)
        return;
    if (m.command == a_open) {
        std::string service = m.data;
        while (!service.empty() && service.back() == '\0')
            service.pop_back();
        open(m.arg0, service);
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = streams_.find(m.arg1);
    if (it == streams_.end())
        return;
    AdbStream& s = *it->second;
    if (m.command == a_okay) {
        s.awaiting_ack = false;
    } else if (m.command == a_wrte) {
        s.input.push_back(m.data);
        send_locked({ a_okay, s.local_id, s.remote_id, {} });
    } else if (m.command == a_clse) {
        s.closed = s.input_ended = true;
        streams_.erase(it);
    }
    changed_.notify_all();
}

void AdbConnection::open(std::uint32_t remote, const std::string& service)
{
    enum class Kind { shell, sync, http, refused } kind = Kind::refused;
    std::string command;
    bool v2 = false, tty = false;
    long generation = -1;
    if (service.rfind("shell", 0) == 0 && service.find(':') != std::string::npos) {
        const std::string args = service.substr(5, service.find(':') - 5);
        command = service.substr(service.find(':') + 1);
        v2 = args.find("v2") != std::string::npos;
        // Old adbd runs every "shell:" on a terminal; newer ones only an interactive one.
        tty = args.empty() ? command.empty() || device_.sdk() < 24 : args.find("pty") != std::string::npos;
        kind = v2 && !device_.has_feature("shell_v2") ? Kind::refused : Kind::shell;
    } else if (service.rfind("exec:", 0) == 0) {
        command = service.substr(5);
        kind = Kind::shell;
    } else if (service == "sync:") {
        kind = Kind::sync;
    } else if (service.rfind("tcp:", 0) == 0 && std::atoi(service.c_str() + 4) == 6790 && device_.server_listening()) {
        kind = Kind::http;
        generation = device_.server_generation();
    }
    std::lock_guard lock(mutex_);
    if (kind == Kind::refused) {
        send_locked({ a_clse, 0, remote, {} });
        return;
    }
    auto s = std::make_shared<AdbStream>();
    s->local_id = next_id_++;
    s->remote_id = remote;
    streams_[s->local_id] = s;
    send_locked({ a_okay, s->local_id, remote, {} });
    services_.start([self = shared_from_this(), s, kind, command, v2, tty, generation] {
        if (kind == Kind::shell)
            self->serve_shell(s, command, v2, tty);
        else if (kind == Kind::sync)
            self->serve_sync(s);
        else
            self->serve_http(s, generation);
    });
}

bool AdbConnection::write(const StreamPtr& s, const std::string& data)
{
    for (std::size_t at = 0; at < data.size();) {
        const bool drop = device_.with_phone(
            [](Phone& p) { return p.with_faults([](Faults& f) { return std::exchange(f.drop_transport, false); }); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !s->awaiting_ack || s->closed || dead_; });
        if (s->closed || dead_)
            return false;
        const std::size_t length = std::min<std::size_t>(data.size() - at, peer_max_);
        const std::string chunk = data.substr(at, length);
        if (drop) {
            // The link dies half-way through a message.
            const std::string message
                = encode_adb_header(a_wrte, s->local_id, s->remote_id, static_cast<std::uint32_t>(length), 0) + chunk;
            send_all(fd_, message.substr(0, 24 + length / 2));
            log_("fault: transport dropped in the middle of a stream");
            ::shutdown(fd_, SHUT_RDWR);
            dead_ = true;
            changed_.notify_all();
            return false;
        }
        send_locked({ a_wrte, s->local_id, s->remote_id, chunk });
        s->awaiting_ack = true;
        at += length;
    }
    return true;
}

std::optional<std::string> AdbConnection::read(const StreamPtr& s, std::size_t max, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !s->input.empty() || s->input_ended || dead_; };
    if (timeout == std::chrono::milliseconds::max())
        changed_.wait(lock, ready);
    else if (!changed_.wait_for(lock, timeout, ready))
        return std::string {};
    if (s->input.empty())
        return std::nullopt;
    std::string& front = s->input.front();
    if (front.size() <= max) {
        std::string out = std::move(front);
        s->input.pop_front();
        return out;
    }
    std::string out = front.substr(0, max);
    front.erase(0, max);
    return out;
}

std::optional<std::string> AdbConnection::read_exact(const StreamPtr& s, std::size_t n)
{
    std::string out;
    while (out.size() < n) {
        auto chunk = read(s, n - out.size());
        if (!chunk)
            return std::nullopt;
        out += *chunk;
    }
    return out;
}

void AdbConnection::close(const StreamPtr& s)
{
    std::lock_guard lock(mutex_);
    if (s->closed)
        return;
    send_locked({ a_clse, s->local_id, s->remote_id, {} });
    s->closed = s->input_ended = true;
    streams_.erase(s->local_id);
    changed_.notify_all();
}

bool AdbConnection::gone(const StreamPtr& s)
{
    std::lock_guard lock(mutex_);
    return s->closed || dead_;
}

void AdbConnection::serve_shell(const StreamPtr& s, const std::string& command, bool v2, bool tty)
{
    if (command.empty()) {
        // An interactive shell: not modelled; say so as a terminal would and end.
        write(s,
            v2 ? v2_packet(2, "phonesim: interactive shell not supported\n") + v2_packet(3, std::string(1, '\1'))
               : "phonesim: interactive shell not supported\r\n");
        close(s);
        return;
    }
    // Shell v2 carries the input in packets: only stdin packets are the command's input.
    std::string packets;
    bool input_closed = false;
    ShellIo io;
    io.tty = tty;
    io.read_stdin = [&](std::size_t max) -> std::string {
        for (;;) {
            if (!v2) {
                auto chunk = read(s, max);
                return chunk.value_or("");
            }
            while (packets.size() >= 5 && packets.size() >= 5 + get32(packets, 1)) {
                const char id = packets[0];
                const std::uint32_t len = get32(packets, 1);
                std::string data = packets.substr(5, len);
                packets.erase(0, 5 + len);
                if (id == 4)
                    input_closed = true;
                if (id == 0 && !data.empty() && !input_closed)
                    return data.substr(0, max); // the rest of an oversized packet is dropped
            }
            if (input_closed)
                return {};
            auto chunk = read(s, 1 << 20);
            if (!chunk)
                return {};
            packets += *chunk;
        }
    };
    auto text = [&](const std::string& t) { return tty ? with_crlf(t) : t; };
    io.write_stdout = [&](const std::string& data) { write(s, v2 ? v2_packet(1, text(data)) : text(data)); };
    ShellResult r = device_.run(command, io);
    if (v2) {
        if (!r.out.empty())
            write(s, v2_packet(1, text(r.out)));
        if (!r.err.empty())
            write(s, v2_packet(tty ? 1 : 2, text(r.err)));
    } else {
        write(s, text(r.out + r.err));
    }
    if (r.instrumentation) {
        // The server lives in this stream's command until its process dies.
        const std::string tail = device_.wait_instrumentation(r.instrumentation_generation, [&] { return gone(s); });
        if (!tail.empty())
            write(s, v2 ? v2_packet(1, text(tail)) : text(tail));
    }
    if (v2)
        write(s, v2_packet(3, std::string(1, static_cast<char>(r.status & 0xff))));
    close(s);
}

void AdbConnection::serve_sync(const StreamPtr& s)
{
    auto reply = [&](const char* id, std::uint32_t value, const std::string& data = {}) {
        std::string out(id, 4);
        put32(out, value);
        write(s, out + data);
    };
    auto fail = [&](const std::string& message) { reply("FAIL", static_cast<std::uint32_t>(message.size()), message); };
    auto writable = [](const std::string& path) {
        return path.rfind("/sdcard/", 0) == 0 || path.rfind("/data/local/tmp/", 0) == 0;
    };
    for (;;) {
        auto head = read_exact(s, 8);
        if (!head)
            break;
        const std::string id = head->substr(0, 4);
        const std::uint32_t len = get32(*head, 4);
        if (id == "QUIT")
            break;
        if (len > 1024) {
            fail("path too long");
            break;
        }
        auto arg = read_exact(s, len);
        if (!arg)
            break;
        std::string path = *arg;
        if (path.rfind("/storage/emulated/0/", 0) == 0)
            path = "/sdcard/" + path.substr(20);
        if (id == "STAT" || id == "STA2" || id == "LST2") {
            struct Stat {
                std::optional<std::string> content;
                bool dir;
                std::int64_t mtime;
            };
            const Stat st = device_.with_phone([&](Phone& p) {
                const auto content = p.read_file(path);
                return Stat { content, !content && p.is_dir(path), p.file_mtime(path).value_or(1767225600) };
            });
            const bool exists = st.content || st.dir;
            const std::uint32_t mode = st.content ? 0100644 : st.dir ? 040771 : 0;
            const std::uint64_t size = st.content ? st.content->size() : st.dir ? 4096 : 0;
            const std::uint32_t mtime = exists ? static_cast<std::uint32_t>(st.mtime) : 0;
            std::string out = id;
            if (id == "STAT") {
                put32(out, mode);
                put32(out, static_cast<std::uint32_t>(size));
                put32(out, mtime);
            } else {
                put32(out, exists ? 0 : 2); // ENOENT
                put64(out, exists ? 64768 : 0);
                put64(out, exists ? 4242 : 0);
                put32(out, mode);
                put32(out, exists ? 1 : 0);
                put32(out, exists ? 1023 : 0);
                put32(out, exists ? 1023 : 0);
                put64(out, size);
                put64(out, mtime);
                put64(out, mtime);
                put64(out, mtime);
            }
            write(s, out);
        } else if (id == "LIST") {
            struct Entry {
                std::string name;
                bool dir;
                std::uint32_t size;
            };
            const auto entries = device_.with_phone([&](Phone& p) {
                const std::string prefix = path.back() == '/' ? path : path + "/";
                std::vector<Entry> list;
                for (const std::string& f : p.list_files(path)) {
                    std::string name = f.substr(prefix.size());
                    const bool dir = name.find('/') != std::string::npos;
                    name = name.substr(0, name.find('/'));
                    if (std::none_of(list.begin(), list.end(), [&](const Entry& e) { return e.name == name; }))
                        list.push_back({ name, dir,
                            dir ? 4096u : static_cast<std::uint32_t>(p.read_file(f).value_or("").size()) });
                }
                return list;
            });
            for (const Entry& e : entries) {
                std::string out = "DENT";
                put32(out, e.dir ? 040771 : 0100644);
                put32(out, e.size);
                put32(out, 1767225600);
                put32(out, static_cast<std::uint32_t>(e.name.size()));
                write(s, out + e.name);
            }
            std::string done = "DONE";
            for (int i = 0; i < 4; ++i)
                put32(done, 0);
            write(s, done);
        } else if (id == "SEND") {
            const std::string target = path.substr(0, path.rfind(','));
            std::string bytes;
            bool complete = false;
            for (;;) {
                auto chunk_head = read_exact(s, 8);
                if (!chunk_head)
                    break;
                const std::string cid = chunk_head->substr(0, 4);
                const std::uint32_t clen = get32(*chunk_head, 4);
                if (cid == "DONE") {
                    complete = true;
                    break;
                }
                if (cid != "DATA" || clen > 64 * 1024) {
                    fail("invalid data message");
                    break;
                }
                auto data = read_exact(s, clen);
                if (!data)
                    break;
                bytes += *data;
            }
            if (!complete)
                break;
            if (!writable(target)) {
                fail("couldn't create file: Permission denied");
                continue;
            }
            device_.with_phone([&](Phone& p) { p.put_file(target, bytes); });
            reply("OKAY", 0);
        } else if (id == "RECV") {
            const auto content = device_.with_phone([&](Phone& p) { return p.read_file(path); });
            if (!content) {
                fail("No such file or directory");
                continue;
            }
            for (std::size_t at = 0; at < content->size(); at += 64 * 1024) {
                const std::string part = content->substr(at, 64 * 1024);
                reply("DATA", static_cast<std::uint32_t>(part.size()), part);
            }
            reply("DONE", 0);
        } else {
            fail("unknown sync request " + id);
            break;
        }
    }
    close(s);
}

void AdbConnection::serve_http(const StreamPtr& s, long generation)
{
    HttpRequestParser parser;
    // The server's sockets go with its process: the stream ends when the server dies.
    while (device_.server_generation() == generation) {
        auto chunk = read(s, 64 * 1024, std::chrono::milliseconds(100));
        if (!chunk)
            break;
        parser.feed(*chunk);
        bool go_on = true;
        while (go_on) {
            auto request = parser.next();
            if (!request)
                break;
            const HttpResponse response = device_.serve_http(*request);
            if (device_.server_generation() != generation)
                break;
            auto it = request->headers.find("connection");
            const bool keep = it == request->headers.end() || (it->second != "close" && it->second != "Close");
            go_on = write(s, serialize_response(response, keep)) && keep;
        }
        if (!go_on || device_.server_generation() != generation)
            break;
        if (parser.failed()) {
            write(s, serialize_response({ 400, "Bad Request", "text/plain" }, false));
            break;
        }
    }
    close(s);
}

// ---------------------------------------------------------------------------------------

AdbTransport::AdbTransport(Device& device, LogFn log)
    : device_(device)
    , log_(std::move(log))
{
}

AdbTransport::~AdbTransport()
{
    stop();
}

int AdbTransport::start(int port)
{
    listen_fd_ = listen_on_loopback(port, 16, port_);
    stopping_ = false;
    acceptor_ = std::thread([this] { accept_loop(); });
    return port_;
}

void AdbTransport::accept_loop()
{
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        if (stopping_) {
            ::close(fd);
            break;
        }
        const bool refuse = device_.with_phone([](Phone& p) {
            return p.with_faults([](Faults& f) { return f.refuse_connections > 0 && f.refuse_connections-- > 0; });
        });
        if (refuse) {
            // Reset once the peer has sent its first bytes (adb's CNXN, at once after its
            // connect): its connect has then returned for sure, and adb takes the device
            // for one that dropped the link and retries.
            pollfd first { fd, POLLIN, 0 };
            ::poll(&first, 1, 500);
            linger l { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(fd);
            log_("fault: connection refused (device still booting)");
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_shared<AdbConnection>(fd, device_, log_);
        {
            std::lock_guard lock(mutex_);
            connections_.remove_if([](const auto& c) { return c->finished(); });
            connections_.push_back(connection);
        }
        connection_threads_.start([connection] { connection->run(); });
    }
}

std::size_t AdbTransport::threads()
{
    std::size_t n = connection_threads_.size();
    std::lock_guard lock(mutex_);
    for (const auto& c : connections_)
        n += c->threads();
    return n;
}

void AdbTransport::drop_connections()
{
    std::lock_guard lock(mutex_);
    for (auto& c : connections_)
        c->shutdown_link();
}

void AdbTransport::stop()
{
    if (listen_fd_ < 0)
        return;
    stopping_ = true;
    // Shut down first: that wakes the acceptor, which still reads the descriptor.
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listen_fd_);
    listen_fd_ = -1;
    drop_connections();
    connection_threads_.join_all();
    std::lock_guard lock(mutex_);
    connections_.clear();
}

} // namespace phonesim
