#include "adb_transport.h"
#include "listen.h"

#include "http.h"
#include "uia2_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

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

// Sends the parts of a message with as few calls as the socket allows, without joining them.
bool write_all(int fd, std::vector<iovec> parts)
{
    iovec* next = parts.data();
    std::size_t count = parts.size();
    while (count > 0) {
        msghdr msg {};
        msg.msg_iov = next;
        msg.msg_iovlen = std::min<std::size_t>(count, IOV_MAX);
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        auto sent = static_cast<std::size_t>(n);
        while (count > 0 && sent >= next->iov_len) {
            sent -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + sent;
            next->iov_len -= sent;
        }
    }
    return true;
}

iovec part_of(std::string_view bytes)
{
    return { const_cast<char*>(bytes.data()), bytes.size() };
}

bool write_all(int fd, const std::string& bytes)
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

} // namespace

struct ServiceMeter {
    std::atomic<long> requests { 0 };
    std::atomic<std::int64_t> busy_ns { 0 };
    void add(std::chrono::steady_clock::time_point since)
    {
        busy_ns
            += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count();
        ++requests;
    }
};

// Threads for the streams' services. A service can run for long (an instrumentation that
// lasts while the automation server lives, an HTTP connection kept alive), so a job never
// waits for a busy thread: it takes an idle one, or a new one. Finished threads stay for
// the next stream, which then starts without the cost of a new thread.
class ServicePool {
public:
    ServicePool() = default;
    ServicePool(const ServicePool&) = delete;
    ServicePool& operator=(const ServicePool&) = delete;
    ~ServicePool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_)
            threads_.emplace_back([this] { loop(); });
        else
            wake_.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr; // what the job holds goes before the thread waits again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One stream of a connection. Output waits for the peer's OKAY before the next WRTE.
struct AdbStream {
    std::uint32_t local_id = 0;
    std::uint32_t remote_id = 0;
    // Bytes waiting to go out, in pieces that may be shared with whoever made them (a
    // page kept while the screen stays the same): they go to the socket as they are.
    struct Piece {
        std::shared_ptr<const std::string> owner;
        std::string_view bytes;
    };
    std::deque<Piece> out;
    std::size_t out_size = 0;
    // Set while the last bytes of an answer wait in `out`: when the request came in.
    std::optional<std::chrono::steady_clock::time_point> answer_since;
    bool awaiting_ack = false;
    bool close_pending = false;
    bool closed = false;
    struct Input {
        std::string bytes;
        std::chrono::steady_clock::time_point arrived;
    };
    std::deque<Input> in;
    bool in_closed = false;
    std::string pending; // bytes taken from `in` and not yet consumed
    std::chrono::steady_clock::time_point pending_arrived;

    // tcp:6790: the input is cut into requests as it comes in, answered in order.
    struct Request {
        HttpRequest request;
        std::chrono::steady_clock::time_point arrived;
    };
    std::unique_ptr<HttpRequestParser> http;
    long http_generation = -1;
    std::deque<Request> requests;
    bool answering = false; // one of its requests is being answered
    bool http_done = false; // answered a request that asked to close
};

class AdbConnection : public std::enable_shared_from_this<AdbConnection> {
public:
    AdbConnection(int fd, Device& device, LogFn log, std::shared_ptr<ServiceMeter> meter, ServicePool& pool)
        : fd_(fd)
        , device_(device)
        , log_(std::move(log))
        , meter_(std::move(meter))
        , pool_(pool)
    {
    }
    ~AdbConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void start()
    {
        reader_ = std::thread([self = shared_from_this()] { self->run(); });
    }
    void shutdown_socket() { ::shutdown(fd_, SHUT_RDWR); }
    void join()
    {
        if (reader_.joinable())
            reader_.join();
    }
    bool finished() const { return finished_; }

private:
    void run();
    void handle(AdbMessage& m);
    void open_stream(std::uint32_t remote, std::string service, std::chrono::steady_clock::time_point at);
    void send_locked(const AdbMessage& m);
    void pump_locked(AdbStream& s);

    // Service-side operations on a stream, callable from worker threads.
    // `answer_since`: these are the last bytes of the answer to a request that came in
    // then; phonesim's time on it ends when they are handed to the socket.
    void write(const std::shared_ptr<AdbStream>& s, std::string data,
        std::optional<std::chrono::steady_clock::time_point> answer_since = std::nullopt);
    void write(const std::shared_ptr<AdbStream>& s, const std::vector<std::shared_ptr<const std::string>>& pieces,
        std::optional<std::chrono::steady_clock::time_point> answer_since = std::nullopt);
    void close(const std::shared_ptr<AdbStream>& s);
    // Up to `max` bytes; empty at the end of the input. With a timeout, nullopt on timeout.
    // `arrived`, if given, gets the time the returned bytes came in.
    std::optional<std::string> read(const std::shared_ptr<AdbStream>& s, std::size_t max,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt,
        std::chrono::steady_clock::time_point* arrived = nullptr);
    std::optional<std::string> read_exact(const std::shared_ptr<AdbStream>& s, std::size_t n);
    bool is_closed(const std::shared_ptr<AdbStream>& s);

    // Writes a command's answer (its output, for shell v2 framed with its exit status) and
    // closes the stream; an instrumentation's stream first stays open while it runs.
    void answer_shell(const std::shared_ptr<AdbStream>& s, ShellResult r, bool v2, bool pty,
        std::chrono::steady_clock::time_point opened);
    void serve_shell(std::shared_ptr<AdbStream> s, std::string command, bool v2, bool pty,
        std::chrono::steady_clock::time_point opened);
    void serve_sync(std::shared_ptr<AdbStream> s);
    void serve_http(std::shared_ptr<AdbStream> s, long generation);
    // Writes the answer to one request; false when the stream is to close after it.
    bool respond(
        const std::shared_ptr<AdbStream>& s, const AdbStream::Request& request, HttpResponse response, long generation);
    // Answers a request on the reader's thread when it can be answered at once.
    void answer_at_once(const std::shared_ptr<AdbStream>& s, AdbStream::Request request);

    int fd_;
    Device& device_;
    LogFn log_;
    std::shared_ptr<ServiceMeter> meter_;
    ServicePool& pool_;
    std::thread reader_;
    std::atomic<bool> finished_ { false };
    std::mutex mutex_;
    std::condition_variable input_;
    std::map<std::uint32_t, std::shared_ptr<AdbStream>> streams_;
    std::uint32_t next_id_ = 1;
    std::uint32_t peer_max_ = max_payload_v1;
    // A peer of the first protocol version checks the checksum of every message; newer
    // ones skip them, and so does a newer adbd: it sends 0.
    bool checksums_ = true;
    bool connected_ = false;
    bool dead_ = false;
    int services_running_ = 0;
    std::condition_variable services_done_;
    AdbMessageReader reader_state_;
};

void AdbConnection::run()
{
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reader_state_.feed(buf, static_cast<std::size_t>(n));
        AdbMessage m;
        std::string problem;
        bool bad = false;
        for (;;) {
            const auto r = reader_state_.next(m, problem);
            if (r == AdbMessageReader::Result::need_more)
                break;
            if (r == AdbMessageReader::Result::bad) {
                log_("dropping connection: " + problem);
                bad = true;
                break;
            }
            handle(m);
        }
        if (bad)
            break;
    }
    {
        std::lock_guard lock(mutex_);
        dead_ = true;
        for (auto& [id, s] : streams_) {
            s->closed = true;
            s->in_closed = true;
        }
        streams_.clear();
    }
    input_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    {
        // The services end on the closed streams; none may outlast the connection.
        std::unique_lock lock(mutex_);
        services_done_.wait(lock, [&] { return services_running_ == 0; });
    }
    finished_ = true;
}

void AdbConnection::send_locked(const AdbMessage& m)
{
    if (dead_)
        return;
    const std::uint32_t check = checksums_ || m.command == a_cnxn ? adb_checksum(m.data) : 0;
    const std::string head
        = encode_adb_header(m.command, m.arg0, m.arg1, static_cast<std::uint32_t>(m.data.size()), check);
    if (!write_all(fd_, { part_of(head), part_of(m.data) }))
        dead_ = true;
}

void AdbConnection::handle(AdbMessage& m)
{
    if (m.command == a_cnxn) {
        {
            std::lock_guard lock(mutex_);
            peer_max_ = std::min<std::uint32_t>(m.arg1, max_payload);
            checksums_ = m.arg0 < a_version;
            connected_ = true;
            for (auto& [id, s] : streams_) {
                s->closed = true;
                s->in_closed = true;
            }
            streams_.clear();
            send_locked({ a_cnxn, a_version, max_payload, device_.banner() });
        }
        input_.notify_all();
        reader_state_.set_max_payload(std::min<std::uint32_t>(m.arg1, max_payload));
        reader_state_.set_verify_checksums(m.arg0 < a_version);
        return;
    }
    if (!connected_ || m.command == a_auth)
        return;
    if (m.command == a_open) {
        std::string service = m.data;
        while (!service.empty() && service.back() == '\0')
            service.pop_back();
        open_stream(m.arg0, service, std::chrono::steady_clock::now());
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = streams_.find(m.arg1);
    if (m.command == a_wrte) {
        if (it == streams_.end())
            return;
        const std::shared_ptr<AdbStream> s = it->second;
        const auto now = std::chrono::steady_clock::now();
        if (!s->http) {
            s->in.push_back({ std::move(m.data), now });
            send_locked({ a_okay, s->local_id, s->remote_id, {} });
            input_.notify_all();
            return;
        }
        s->http->feed(m.data);
        while (auto request = s->http->next())
            s->requests.push_back({ std::move(*request), now });
        // A lone request while the service waits is answered here when it can be at once:
        // handing it to the service's thread would cost more than answering it. The data
        // is acknowledged after the answer, which the client waits for, has gone out.
        if (!s->answering && s->requests.size() == 1 && !s->http->failed() && !s->http_done) {
            AdbStream::Request request = std::move(s->requests.front());
            s->requests.pop_front();
            s->answering = true;
            lock.unlock();
            answer_at_once(s, std::move(request));
            lock.lock();
            if (!s->closed)
                send_locked({ a_okay, s->local_id, s->remote_id, {} });
            return;
        }
        send_locked({ a_okay, s->local_id, s->remote_id, {} });
        input_.notify_all();
    } else if (m.command == a_okay) {
        if (it == streams_.end())
            return;
        it->second->awaiting_ack = false;
        pump_locked(*it->second);
    } else if (m.command == a_clse) {
        if (it == streams_.end())
            return;
        it->second->closed = true;
        it->second->in_closed = true;
        streams_.erase(it);
        input_.notify_all();
    }
}

void AdbConnection::pump_locked(AdbStream& s)
{
    if (s.closed || dead_ || s.awaiting_ack)
        return;
    if (s.out_size > 0) {
        // One message of up to the peer's payload limit, taken from the front pieces.
        std::vector<std::shared_ptr<const std::string>> owners;
        std::vector<iovec> parts(1);
        std::uint32_t length = 0;
        std::uint32_t check = 0;
        while (!s.out.empty() && length < peer_max_) {
            AdbStream::Piece& piece = s.out.front();
            const std::size_t n = std::min<std::size_t>(piece.bytes.size(), peer_max_ - length);
            const std::string_view bytes = piece.bytes.substr(0, n);
            parts.push_back(part_of(bytes));
            if (checksums_)
                check += adb_checksum(bytes);
            length += static_cast<std::uint32_t>(n);
            owners.push_back(piece.owner);
            piece.bytes.remove_prefix(n);
            if (piece.bytes.empty())
                s.out.pop_front();
        }
        s.out_size -= length;
        s.awaiting_ack = true;
        const bool drop = device_.phone().with_faults([](Faults& f) {
            const bool d = f.drop_transport;
            f.drop_transport = false;
            return d;
        });
        if (drop) {
            // The link dies half-way through a message.
            std::string bytes = encode_adb_header(a_wrte, s.local_id, s.remote_id, length, check);
            for (std::size_t k = 1; k < parts.size(); ++k)
                bytes.append(static_cast<const char*>(parts[k].iov_base), parts[k].iov_len);
            write_all(fd_, bytes.substr(0, 24 + length / 2));
            log_("fault: transport dropped in the middle of a stream");
            ::shutdown(fd_, SHUT_RDWR);
            dead_ = true;
            return;
        }
        if (dead_)
            return;
        const std::string head = encode_adb_header(a_wrte, s.local_id, s.remote_id, length, check);
        parts[0] = part_of(head);
        if (s.out_size == 0 && s.answer_since) {
            meter_->add(*s.answer_since);
            s.answer_since.reset();
        }
        if (!write_all(fd_, std::move(parts)))
            dead_ = true;
        return;
    }
    if (s.close_pending) {
        send_locked({ a_clse, s.local_id, s.remote_id, {} });
        s.closed = true;
        s.in_closed = true;
        streams_.erase(s.local_id);
    }
}

void AdbConnection::write(const std::shared_ptr<AdbStream>& s, std::string data,
    std::optional<std::chrono::steady_clock::time_point> answer_since)
{
    write(s, { std::make_shared<const std::string>(std::move(data)) }, answer_since);
}

void AdbConnection::write(const std::shared_ptr<AdbStream>& s,
    const std::vector<std::shared_ptr<const std::string>>& pieces,
    std::optional<std::chrono::steady_clock::time_point> answer_since)
{
    std::lock_guard lock(mutex_);
    if (s->closed)
        return;
    for (const auto& piece : pieces) {
        if (piece->empty())
            continue;
        s->out.push_back({ piece, *piece });
        s->out_size += piece->size();
    }
    if (s->out_size == 0) {
        if (answer_since)
            meter_->add(*answer_since); // an answer without output is complete as it is
        return;
    }
    if (answer_since)
        s->answer_since = answer_since;
    pump_locked(*s);
}

void AdbConnection::close(const std::shared_ptr<AdbStream>& s)
{
    std::lock_guard lock(mutex_);
    if (s->closed)
        return;
    s->close_pending = true;
    pump_locked(*s);
}

bool AdbConnection::is_closed(const std::shared_ptr<AdbStream>& s)
{
    std::lock_guard lock(mutex_);
    return s->closed || dead_;
}

std::optional<std::string> AdbConnection::read(const std::shared_ptr<AdbStream>& s, std::size_t max,
    std::optional<std::chrono::milliseconds> timeout, std::chrono::steady_clock::time_point* arrived)
{
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !s->pending.empty() || !s->in.empty() || s->in_closed || dead_; };
    if (timeout) {
        if (!input_.wait_for(lock, *timeout, ready))
            return std::nullopt;
    } else {
        input_.wait(lock, ready);
    }
    if (s->pending.empty() && !s->in.empty()) {
        s->pending = std::move(s->in.front().bytes);
        s->pending_arrived = s->in.front().arrived;
        s->in.pop_front();
    }
    if (arrived)
        *arrived = s->pending_arrived;
    std::string out;
    if (s->pending.size() <= max) {
        out.swap(s->pending);
    } else {
        out = s->pending.substr(0, max);
        s->pending.erase(0, max);
    }
    return out;
}

std::optional<std::string> AdbConnection::read_exact(const std::shared_ptr<AdbStream>& s, std::size_t n)
{
    std::string out;
    while (out.size() < n) {
        auto chunk = read(s, n - out.size());
        if (!chunk || chunk->empty())
            return std::nullopt;
        out += *chunk;
    }
    return out;
}

void AdbConnection::open_stream(std::uint32_t remote, std::string service, std::chrono::steady_clock::time_point at)
{
    enum class Kind { shell, sync, http, refused } kind = Kind::refused;
    std::string command;
    bool v2 = false, pty = false;
    long generation = -1;
    if (service.rfind("shell", 0) == 0 && service.find(':') != std::string::npos) {
        const std::string args = service.substr(5, service.find(':') - 5);
        command = service.substr(service.find(':') + 1);
        v2 = args.find("v2") != std::string::npos;
        pty = args.empty() ? command.empty() || device_.sdk() < 24 : args.find("pty") != std::string::npos;
        if (args.empty() && device_.sdk() < 24)
            pty = true; // old adbd runs every shell: on a terminal
        kind = (v2 && !device_.has_feature("shell_v2")) ? Kind::refused : Kind::shell;
    } else if (service.rfind("exec:", 0) == 0) {
        command = service.substr(5);
        kind = Kind::shell;
    } else if (service == "sync:") {
        kind = Kind::sync;
    } else if (service.rfind("tcp:", 0) == 0) {
        const int port = std::atoi(service.c_str() + 4);
        if (port == 6790 && device_.server_listening()) {
            kind = Kind::http;
            generation = device_.server_generation();
        }
    }
    std::unique_lock lock(mutex_);
    if (kind == Kind::refused) {
        send_locked({ a_clse, 0, remote, {} });
        return;
    }
    auto s = std::make_shared<AdbStream>();
    s->local_id = next_id_++;
    s->remote_id = remote;
    if (kind == Kind::http) {
        s->http = std::make_unique<HttpRequestParser>();
        s->http_generation = generation;
    }
    streams_[s->local_id] = s;
    if (kind == Kind::shell && device_.answers_at_once(command)) {
        // As with a lone HTTP request: a command that cannot wait is cheaper to answer here
        // than to hand to a service's thread.
        send_locked({ a_okay, s->local_id, remote, {} });
        lock.unlock();
        answer_shell(s, device_.run(command), v2, pty, at);
        return;
    }
    ++services_running_;
    // The service's thread wakes while the OKAY goes out; it writes nothing before, as it
    // needs this lock to write.
    pool_.post([self = shared_from_this(), s, kind, command, v2, pty, generation, at] {
        if (kind == Kind::shell)
            self->serve_shell(s, command, v2, pty, at);
        else if (kind == Kind::sync)
            self->serve_sync(s);
        else
            self->serve_http(s, generation);
        std::lock_guard done(self->mutex_);
        if (--self->services_running_ == 0)
            self->services_done_.notify_all();
    });
    send_locked({ a_okay, s->local_id, remote, {} });
}

namespace {

// A shell v2 frame: id byte, LE length, data (0 stdin, 1 stdout, 2 stderr, 3 exit, 4 close stdin).
std::string v2_frame(char id, const std::string& data)
{
    std::string out(1, id);
    put32(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

} // namespace

void AdbConnection::serve_shell(
    std::shared_ptr<AdbStream> s, std::string command, bool v2, bool pty, std::chrono::steady_clock::time_point opened)
{
    std::string v2_buffer;
    bool v2_stdin_closed = false;
    auto read_stdin = [&](std::size_t max) -> std::string {
        if (!v2) {
            auto chunk = read(s, max);
            return chunk.value_or("");
        }
        for (;;) {
            if (v2_buffer.size() >= 5) {
                const std::uint32_t len = get32(v2_buffer, 1);
                if (v2_buffer.size() >= 5 + len) {
                    const char id = v2_buffer[0];
                    std::string data = v2_buffer.substr(5, len);
                    v2_buffer.erase(0, 5 + len);
                    if (id == 0 && !data.empty())
                        return data.substr(0, max); // the rest of an oversized frame is dropped
                    if (id == 4)
                        v2_stdin_closed = true;
                    if (v2_stdin_closed)
                        return {};
                    continue;
                }
            }
            if (v2_stdin_closed)
                return {};
            auto chunk = read(s, 1 << 20);
            if (!chunk || chunk->empty())
                return {};
            v2_buffer += *chunk;
        }
    };
    if (command.empty()) {
        // An interactive shell: not modelled; say so as a terminal would and end.
        write(s,
            v2 ? v2_frame(2, "phonesim: interactive shell not supported\n") + v2_frame(3, std::string(1, '\1'))
               : "phonesim: interactive shell not supported\r\n");
        close(s);
        return;
    }
    answer_shell(s, device_.run(command, read_stdin), v2, pty, opened);
}

void AdbConnection::answer_shell(
    const std::shared_ptr<AdbStream>& s, ShellResult r, bool v2, bool pty, std::chrono::steady_clock::time_point opened)
{
    auto text = [&](std::string t) {
        if (!pty)
            return t;
        std::string crlf;
        for (char c : t) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        return crlf;
    };
    // The command's answer ends with its output, or for shell v2 with its exit status; an
    // instrumentation's stream stays open for as long as the server lives.
    std::optional<std::chrono::steady_clock::time_point> answered;
    if (!r.instrumentation)
        answered = opened;
    if (v2) {
        if (!r.out.empty())
            write(s, v2_frame(1, text(std::move(r.out))));
        if (!r.err.empty())
            write(s, v2_frame(pty ? 1 : 2, text(std::move(r.err))));
    } else {
        r.out += r.err;
        write(s, text(std::move(r.out)), answered);
    }
    if (r.instrumentation) {
        const std::string tail
            = device_.wait_instrumentation(r.instrumentation_generation, [&] { return is_closed(s); });
        if (!tail.empty())
            write(s, v2 ? v2_frame(1, text(tail)) : text(tail));
    }
    if (v2)
        write(s, v2_frame(3, std::string(1, static_cast<char>(r.status & 0xff))), answered);
    close(s);
}

void AdbConnection::serve_sync(std::shared_ptr<AdbStream> s)
{
    Phone& phone = device_.phone();
    auto reply = [&](const char* id, std::uint32_t value, const std::string& data = {}) {
        std::string out(id, 4);
        put32(out, value);
        write(s, out + data);
    };
    auto fail = [&](const std::string& message) { reply("FAIL", static_cast<std::uint32_t>(message.size()), message); };
    auto writable = [](const std::string& path) {
        return path.rfind("/sdcard/", 0) == 0 || path.rfind("/data/local/tmp/", 0) == 0
            || path.rfind("/storage/emulated/0/", 0) == 0;
    };
    for (;;) {
        auto head = read_exact(s, 8);
        if (!head)
            break;
        const std::string id = head->substr(0, 4);
        const std::uint32_t len = get32(*head, 4);
        if (id == "QUIT")
            break;
        if (len > 1024 && id != "DATA") {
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
            const auto content = phone.read_file(path);
            const bool dir = !content && phone.is_dir(path);
            const std::uint32_t mode = content ? 0100644 : dir ? 040771 : 0;
            const std::uint64_t size = content ? content->size() : dir ? 4096 : 0;
            const std::uint32_t mtime = content || dir ? 1767225600 : 0;
            if (id == "STAT") {
                std::string out = "STAT";
                put32(out, mode);
                put32(out, static_cast<std::uint32_t>(size));
                put32(out, mtime);
                write(s, out);
            } else {
                std::string out = id;
                put32(out, content || dir ? 0 : 2); // ENOENT
                put64(out, content || dir ? 64768 : 0);
                put64(out, content || dir ? 4242 : 0);
                put32(out, mode);
                put32(out, content || dir ? 1 : 0);
                put32(out, content || dir ? 1023 : 0);
                put32(out, content || dir ? 1023 : 0);
                put64(out, size);
                put64(out, mtime);
                put64(out, mtime);
                put64(out, mtime);
                write(s, out);
            }
        } else if (id == "LIST") {
            std::string prefix = path.back() == '/' ? path : path + "/";
            std::vector<std::string> seen;
            for (const std::string& p : phone.list_files(path)) {
                std::string name = p.substr(prefix.size());
                const bool sub = name.find('/') != std::string::npos;
                name = name.substr(0, name.find('/'));
                if (std::find(seen.begin(), seen.end(), name) != seen.end())
                    continue;
                seen.push_back(name);
                std::string out = "DENT";
                put32(out, sub ? 040771 : 0100644);
                put32(out, sub ? 4096 : static_cast<std::uint32_t>(phone.read_file(p).value_or("").size()));
                put32(out, 1767225600);
                put32(out, static_cast<std::uint32_t>(name.size()));
                write(s, out + name);
            }
            std::string done = "DONE";
            put32(done, 0);
            put32(done, 0);
            put32(done, 0);
            put32(done, 0);
            write(s, done);
        } else if (id == "SEND") {
            const std::string target = path.substr(0, path.rfind(','));
            std::string bytes;
            bool ok = true;
            for (;;) {
                auto chunk_head = read_exact(s, 8);
                if (!chunk_head) {
                    ok = false;
                    break;
                }
                const std::string cid = chunk_head->substr(0, 4);
                const std::uint32_t clen = get32(*chunk_head, 4);
                if (cid == "DONE")
                    break;
                if (cid != "DATA" || clen > 64 * 1024) {
                    fail("invalid data message");
                    ok = false;
                    break;
                }
                auto data = read_exact(s, clen);
                if (!data) {
                    ok = false;
                    break;
                }
                bytes += *data;
            }
            if (!ok)
                break;
            if (!writable(target)) {
                fail("couldn't create file: Permission denied");
                continue;
            }
            phone.put_file(target, bytes);
            reply("OKAY", 0);
        } else if (id == "RECV") {
            const auto content = phone.read_file(path);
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

bool AdbConnection::respond(
    const std::shared_ptr<AdbStream>& s, const AdbStream::Request& request, HttpResponse response, long generation)
{
    if (device_.server_generation() != generation)
        return false; // the server's process died while answering: its sockets go with it
    auto it = request.request.headers.find("connection");
    const bool close_after = it != request.request.headers.end() && (it->second == "close" || it->second == "Close");
    std::vector<std::shared_ptr<const std::string>> pieces { std::make_shared<const std::string>(
        serialize_head(response, !close_after)) };
    if (response.shared_body.empty())
        pieces.push_back(std::make_shared<const std::string>(std::move(response.body)));
    else
        pieces.insert(pieces.end(), response.shared_body.begin(), response.shared_body.end());
    write(s, pieces, request.arrived);
    return !close_after;
}

void AdbConnection::answer_at_once(const std::shared_ptr<AdbStream>& s, AdbStream::Request request)
{
    std::optional<HttpResponse> response;
    if (device_.server_generation() == s->http_generation)
        response = device_.server().handle_at_once(request.request);
    const bool go_on = response && respond(s, request, std::move(*response), s->http_generation);
    std::lock_guard lock(mutex_);
    s->answering = false;
    if (!response)
        s->requests.push_front(std::move(request)); // for the service, which may wait
    else if (!go_on)
        s->http_done = true;
    input_.notify_all();
}

void AdbConnection::serve_http(std::shared_ptr<AdbStream> s, long generation)
{
    for (;;) {
        if (device_.server_generation() != generation)
            break; // the server's process died: its sockets go with it
        std::unique_lock lock(mutex_);
        const bool woken = input_.wait_for(lock, std::chrono::milliseconds(100), [&] {
            return s->http_done || s->in_closed || dead_
                || (!s->answering && (!s->requests.empty() || s->http->failed()));
        });
        if (!woken)
            continue;
        if (s->http_done || s->in_closed || dead_)
            break;
        if (s->requests.empty()) {
            // What came in is not HTTP.
            lock.unlock();
            write(s, serialize_response({ 400, "Bad Request", "text/plain", {} }, false));
            break;
        }
        AdbStream::Request request = std::move(s->requests.front());
        s->requests.pop_front();
        s->answering = true;
        lock.unlock();
        const bool go_on = respond(s, request, device_.server().handle(request.request), generation);
        lock.lock();
        s->answering = false;
        if (!go_on)
            break;
    }
    close(s);
}

// ---------------------------------------------------------------------------------------

AdbTransport::AdbTransport(Device& device, LogFn log)
    : device_(device)
    , log_(std::move(log))
    , meter_(std::make_shared<ServiceMeter>())
    , pool_(std::make_unique<ServicePool>())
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
    device_.phone().draw_ahead(true);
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
        const bool refuse = device_.phone().with_faults([](Faults& f) {
            if (f.refuse_connections <= 0)
                return false;
            --f.refuse_connections;
            return true;
        });
        if (refuse) {
            // Reset once the peer has sent its first bytes (adb's CNXN, at once after its
            // connect): its connect has then returned for sure, and adb takes the device
            // for one that dropped the link and retries. A reset racing the connect would
            // fail the connect at once instead, depending on which thread ran first.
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
        auto conn = std::make_shared<AdbConnection>(fd, device_, log_, meter_, *pool_);
        std::list<std::shared_ptr<AdbConnection>> finished;
        {
            std::lock_guard lock(mutex_);
            for (auto it = connections_.begin(); it != connections_.end();) {
                if ((*it)->finished())
                    finished.splice(finished.end(), connections_, it++);
                else
                    ++it;
            }
            connections_.push_back(conn);
        }
        for (auto& c : finished)
            c->join();
        conn->start();
    }
}

ServiceTime AdbTransport::service_time() const
{
    return { meter_->requests.load(), std::chrono::nanoseconds(meter_->busy_ns.load()) };
}

void AdbTransport::drop_connections()
{
    std::lock_guard lock(mutex_);
    for (auto& c : connections_)
        c->shutdown_socket();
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
    std::list<std::shared_ptr<AdbConnection>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(connections_);
    }
    for (auto& c : all)
        c->shutdown_socket();
    for (auto& c : all)
        c->join();
    device_.phone().draw_ahead(false);
}

} // namespace phonesim
