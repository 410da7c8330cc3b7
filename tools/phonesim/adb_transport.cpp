#include "adb_transport.h"

#include "sync.h"
#include "uia2_server.h"

#include <algorithm>
#include <map>

namespace phonesim {

// One connection of the adb server: its messages in, its streams' messages out.
class AdbConnection {
public:
    AdbConnection(Device& device, Loop& loop, const LogFn& log, int fd, std::function<void(AdbConnection*)> gone)
        : device_(device)
        , log_(log)
        , link_(loop, fd, [this] { changed(); })
        , gone_(std::move(gone))
    {
    }
    ~AdbConnection() { end_streams(); }
    void drop() { link_.shutdown(); }
    // Sends the stream's next WRTE when the host has taken the last, or its CLSE.
    void pump(AdbStream& s);

private:
    void changed();
    void handle(const AdbMessage& m);
    void open(std::uint32_t remote, const std::string& service);
    void send(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::string_view data = {});
    void end_streams();

    Device& device_;
    const LogFn& log_;
    Connection link_;
    std::function<void(AdbConnection*)> gone_;
    AdbMessageReader reader_;
    std::map<std::uint32_t, std::shared_ptr<AdbStream>> streams_;
    std::uint32_t next_id_ = 1;
    std::uint32_t peer_max_ = max_payload_v1;
    // A peer of the first protocol version checks every message's checksum; newer ones
    // skip them, and so does a newer adbd: it sends 0.
    bool checksums_ = true;
    bool connected_ = false;
    bool dead_ = false;
};

namespace {

// A shell v2 packet: id byte, LE length, data (0 stdin, 1 stdout, 2 stderr, 3 exit, 4 close stdin).
std::string v2_packet(char id, const std::string& data)
{
    std::string out(1, id);
    append_le32(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A command's input: the stream's bytes, or with shell v2 the data of its stdin packets.
class StreamInput final : public ShellInput {
public:
    StreamInput(std::shared_ptr<AdbStream> stream, bool v2)
        : stream_(std::move(stream))
        , v2_(v2)
    {
    }
    Task<std::string> read(std::size_t max) override;

private:
    std::shared_ptr<AdbStream> stream_;
    bool v2_;
    std::string packets_;
    bool stdin_closed_ = false;
};

Task<std::string> StreamInput::read(std::size_t max)
{
    for (;;) {
        while (v2_ && packets_.size() >= 5 && packets_.size() >= 5 + read_le32(packets_, 1)) {
            const char id = packets_[0];
            const std::uint32_t length = read_le32(packets_, 1);
            std::string data = packets_.substr(5, length);
            packets_.erase(0, 5 + length);
            stdin_closed_ = stdin_closed_ || id == 4;
            if (id == 0 && !data.empty() && !stdin_closed_)
                co_return data.substr(0, max); // the rest of an oversized packet is dropped
        }
        if (stdin_closed_)
            co_return std::string {};
        auto chunk = co_await stream_->read(v2_ ? 1 << 20 : max);
        if (!chunk || !v2_)
            co_return chunk.value_or("");
        packets_ += *chunk;
    }
}

Task<> serve_shell(Device& device, std::shared_ptr<AdbStream> s, std::string command, bool v2, bool tty)
{
    const auto out = [&](char id, const std::string& text) {
        if (!text.empty())
            s->write(v2 ? v2_packet(id, tty ? with_crlf(text) : text) : tty ? with_crlf(text) : text);
    };
    if (command.empty()) {
        // An interactive shell: not modelled; say so as a terminal would and end.
        out(2, "phonesim: interactive shell not supported\n");
        if (v2)
            s->write(v2_packet(3, "\1"));
        s->close();
        co_return;
    }
    StreamInput input(s, v2);
    ShellResult r = co_await device.shell(command, { &input, [&](const std::string& data) { out(1, data); }, tty });
    out(1, v2 ? r.out : r.out + r.err);
    if (v2)
        out(tty ? 1 : 2, r.err);
    if (r.instrumentation) {
        // The server lives in this stream's command until its process dies.
        const long generation = r.instrumentation_generation;
        co_await device.scheduler().until([&] { return s->closed() || device.server_generation() != generation; });
        out(1, instrumentation_crashed);
    }
    if (v2)
        s->write(v2_packet(3, std::string(1, static_cast<char>(r.status & 0xff))));
    s->close();
}

Task<> serve_http(Device& device, std::shared_ptr<AdbStream> s, long generation)
{
    // The server's sockets go with its process: the stream ends when the server dies.
    const auto dead = [&device, generation] { return device.server_generation() != generation; };
    HttpRequestParser parser;
    for (bool open = true; open;) {
        auto chunk = co_await s->read(64 * 1024, dead);
        if (!chunk)
            break;
        parser.feed(*chunk);
        while (auto request = parser.next()) {
            const HttpResponse response = co_await device.http(*request);
            auto it = request->headers.find("connection");
            const bool keep = it == request->headers.end() || (it->second != "close" && it->second != "Close");
            open = keep && !dead();
            if (!dead())
                s->write(serialize_response(response, keep));
            if (!open)
                break;
        }
        if (open && parser.failed()) {
            s->write(serialize_response({ 400, "Bad Request", "text/plain" }, false));
            open = false;
        }
    }
    s->close();
}

} // namespace

// ---------------------------------------------------------------------------------------

Task<std::optional<std::string>> AdbStream::read(std::size_t max, std::function<bool()> give_up)
{
    co_await scheduler_.until([&] { return !input_.empty() || input_ended_ || (give_up && give_up()); });
    if (input_.empty() || (give_up && give_up()))
        co_return std::nullopt;
    std::string out = input_.substr(0, max);
    input_.erase(0, out.size());
    co_return out;
}

Task<std::optional<std::string>> AdbStream::read_exact(std::size_t n)
{
    std::string out;
    while (out.size() < n) {
        auto chunk = co_await read(n - out.size());
        if (!chunk)
            co_return std::nullopt;
        out += *chunk;
    }
    co_return out;
}

void AdbStream::write(std::string_view data)
{
    if (closing_ || closed_ || !link_ || data.empty())
        return;
    output_.append(data);
    link_->pump(*this);
}

void AdbStream::close()
{
    if (closing_ || closed_ || !link_)
        return;
    closing_ = true;
    link_->pump(*this);
}

void AdbConnection::send(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::string_view data)
{
    const std::uint32_t check = checksums_ || command == a_cnxn ? adb_checksum(data) : 0;
    link_.send(encode_adb_header(command, arg0, arg1, static_cast<std::uint32_t>(data.size()), check));
    link_.send(data);
}

void AdbConnection::pump(AdbStream& s)
{
    if (dead_)
        return;
    if (!s.awaiting_ack_ && !s.output_.empty()) {
        const std::size_t length = std::min<std::size_t>(s.output_.size(), peer_max_);
        const bool drop = device_.phone().with_faults([](Faults& f) { return std::exchange(f.drop_transport, false); });
        if (drop) {
            // The link dies half-way through a message.
            const auto header = encode_adb_header(a_wrte, s.local_, s.remote_, static_cast<std::uint32_t>(length), 0);
            link_.send((header + s.output_.substr(0, length)).substr(0, 24 + length / 2));
            log_("fault: transport dropped in the middle of a stream");
            link_.shutdown();
            end_streams();
            return;
        }
        send(a_wrte, s.local_, s.remote_, std::string_view(s.output_).substr(0, length));
        s.output_.erase(0, length);
        s.awaiting_ack_ = true;
    }
    if (s.closing_ && s.output_.empty()) {
        send(a_clse, s.local_, s.remote_);
        s.end();
        streams_.erase(s.local_); // last: that may be the stream's end
    }
}

void AdbConnection::end_streams()
{
    for (auto& [id, s] : streams_)
        s->end();
    streams_.clear();
}

void AdbConnection::changed()
{
    reader_.feed(link_.input);
    link_.input.clear();
    AdbMessage m;
    std::string problem;
    for (auto r = reader_.next(m, problem); r != AdbMessageReader::Result::need_more && !dead_;
         r = reader_.next(m, problem)) {
        if (r == AdbMessageReader::Result::bad) {
            log_("dropping connection: " + problem);
            dead_ = true;
            break;
        }
        handle(m);
    }
    if (dead_ || link_.ended()) {
        dead_ = true;
        end_streams();
        auto gone = gone_;
        gone(this); // last: it destroys this connection
    }
}

void AdbConnection::handle(const AdbMessage& m)
{
    if (m.command == a_cnxn) {
        // A new handshake ends what the link carried before.
        end_streams();
        peer_max_ = std::min<std::uint32_t>(m.arg1, max_payload);
        checksums_ = m.arg0 < a_version;
        connected_ = true;
        reader_.set_max_payload(peer_max_);
        reader_.set_verify_checksums(checksums_);
        send(a_cnxn, a_version, max_payload, device_.banner());
        return;
    }
    if (!connected_ || m.command == a_auth)
        return;
    if (m.command == a_open)
        return open(m.arg0, m.data.substr(0, m.data.find('\0')));
    auto it = streams_.find(m.arg1);
    if (it == streams_.end())
        return;
    const std::shared_ptr<AdbStream> s = it->second;
    if (m.command == a_okay) {
        s->awaiting_ack_ = false;
        pump(*s);
    } else if (m.command == a_wrte) {
        s->input_ += m.data;
        send(a_okay, s->local_, s->remote_);
    } else if (m.command == a_clse) {
        s->end();
        streams_.erase(it);
    }
}

void AdbConnection::open(std::uint32_t remote, const std::string& service)
{
    const auto colon = service.find(':');
    const std::string name = service.substr(0, colon),
                      rest = colon == std::string::npos ? "" : service.substr(colon + 1);
    const bool shell = name.rfind("shell", 0) == 0 && colon != std::string::npos;
    const bool v2 = shell && name.find("v2") != std::string::npos;
    // Old adbd runs every "shell:" on a terminal; newer ones only an interactive one.
    const bool tty = name == "shell" ? rest.empty() || device_.sdk() < 24 : name.find("pty") != std::string::npos;
    const bool http = name == "tcp" && std::atoi(rest.c_str()) == 6790 && device_.server_listening();
    const bool exec = name == "exec" && colon != std::string::npos;
    if (!(shell && (!v2 || device_.has_feature("shell_v2"))) && !exec && service != "sync:" && !http)
        return send(a_clse, 0, remote);
    auto s = std::make_shared<AdbStream>(device_.scheduler(), this, next_id_++, remote);
    streams_[s->local_] = s;
    send(a_okay, s->local_, remote);
    Scheduler& scheduler = device_.scheduler();
    if (service == "sync:")
        scheduler.spawn(serve_sync(device_, s));
    else if (http)
        scheduler.spawn(serve_http(device_, s, device_.server_generation()));
    else
        scheduler.spawn(serve_shell(device_, s, rest, v2, shell && tty));
}

// ---------------------------------------------------------------------------------------

AdbTransport::AdbTransport(Device& device, Loop& loop, LogFn log)
    : device_(device)
    , loop_(loop)
    , log_(std::move(log))
{
}

AdbTransport::~AdbTransport()
{
    stop();
}

int AdbTransport::start(int port)
{
    return loop_.call([&] {
        listener_ = std::make_unique<Listener>(loop_, port, [this](int fd) { accept(fd); });
        return port_ = listener_->port();
    });
}

void AdbTransport::stop()
{
    loop_.call([&] {
        listener_.reset();
        connections_.clear();
        refusing_.clear();
    });
}

void AdbTransport::accept(int fd)
{
    if (device_.phone().with_faults([](Faults& f) { return f.refuse_connections > 0 && f.refuse_connections-- > 0; })) {
        // Reset once the peer has sent its first bytes (adb's CNXN, at once after its
        // connect): its connect has then returned for sure, and adb takes the device for
        // one that dropped the link and retries.
        auto it = refusing_.insert(refusing_.end(), nullptr);
        *it = std::make_unique<Connection>(loop_, fd, [this, it] {
            (*it)->reset_on_close();
            log_("fault: connection refused (device still booting)");
            refusing_.erase(it);
        });
        return;
    }
    auto it = connections_.insert(connections_.end(), nullptr);
    *it = std::make_unique<AdbConnection>(
        device_, loop_, log_, fd, [this, it](AdbConnection*) { connections_.erase(it); });
}

void AdbTransport::drop_connections()
{
    loop_.call([&] {
        for (auto& c : connections_)
            c->drop();
    });
}

std::size_t AdbTransport::connections()
{
    return loop_.call([&] { return connections_.size(); });
}

} // namespace phonesim
