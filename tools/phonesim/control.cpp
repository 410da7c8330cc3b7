#include "control.h"
#include "listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace phonesim {

namespace {

std::string full_id(const std::string& id)
{
    return id.find(":id/") == std::string::npos ? std::string(wechat_package) + ":id/" + id : id;
}

nlohmann::json faults_json(const Faults& f)
{
    return { { "refuse_connections", f.refuse_connections }, { "drop_transport", f.drop_transport },
        { "delay_ms", f.delay_ms }, { "hidden_ids", f.hidden_ids }, { "popup", f.popup },
        { "source_timeouts", f.source_timeouts }, { "killed_dumps", f.killed_dumps } };
}

std::string required_text(const nlohmann::json& r, const char* key)
{
    if (!r.contains(key) || !r[key].is_string())
        throw std::invalid_argument(std::string("missing text argument \"") + key + "\"");
    return r[key].get<std::string>();
}

int required_int(const nlohmann::json& r, const char* key)
{
    if (!r.contains(key) || !r[key].is_number_integer() || r[key].get<long long>() < 0)
        throw std::invalid_argument(std::string("argument \"") + key + "\" must be a whole number >= 0");
    return r[key].get<int>();
}

} // namespace

nlohmann::json run_control_command(Device& device, AdbTransport* transport, const nlohmann::json& r)
{
    Phone& phone = device.phone();
    try {
        if (!r.is_object())
            throw std::invalid_argument("a request is a JSON object");
        const std::string cmd = required_text(r, "cmd");
        nlohmann::json answer { { "ok", true } };
        if (cmd == "ping") {
            answer["pid"] = static_cast<long>(::getpid());
        } else if (cmd == "message") {
            phone.add_message(required_text(r, "chat"), required_text(r, "text"));
        } else if (cmd == "friend_request") {
            phone.add_friend_request(
                required_text(r, "name"), r.value("message", std::string("我是") + required_text(r, "name")));
        } else if (cmd == "post") {
            phone.add_post(required_text(r, "author"), required_text(r, "text"), r.value("liked", false));
        } else if (cmd == "picture") {
            phone.add_picture(required_text(r, "name"), r.value("scanned", true));
        } else if (cmd == "file") {
            std::string path
                = r.contains("path") ? required_text(r, "path") : "/sdcard/Download/" + required_text(r, "name");
            if (path.rfind("/sdcard/", 0) != 0 || path.find("/../") != std::string::npos)
                throw std::invalid_argument("files go below /sdcard/");
            std::string content = r.value("content", std::string {});
            if (content.empty())
                content.assign(static_cast<std::size_t>(r.value("size", 1024)), 'x');
            phone.put_file(path, content);
            answer["path"] = path;
        } else if (cmd == "report") {
            answer.update(phone.report());
        } else if (cmd == "sent") {
            answer["sent"] = phone.report()["sent"];
        } else if (cmd == "accepted") {
            answer["accepted"] = phone.accepted_requests();
        } else if (cmd == "liked") {
            answer["liked"] = phone.liked_posts();
        } else if (cmd == "screen") {
            answer["screen"] = phone.screen_json();
        } else if (cmd == "dump") {
            answer["xml"] = phone.dump_xml();
        } else if (cmd == "tap") {
            phone.tap(required_int(r, "x"), required_int(r, "y"));
        } else if (cmd == "key") {
            phone.press_key(required_int(r, "code"));
        } else if (cmd == "start") {
            if (!phone.start_app(required_text(r, "package")))
                throw std::invalid_argument("no launchable app " + required_text(r, "package"));
        } else if (cmd == "shell") {
            const ShellResult res = device.run(required_text(r, "command"));
            answer["out"] = res.out;
            answer["err"] = res.err;
            answer["status"] = res.status;
        } else if (cmd == "faults") {
            answer["faults"] = faults_json(phone.faults());
        } else if (cmd == "fault") {
            const std::string name = required_text(r, "name");
            if (name == "crash_server") {
                device.crash_server();
            } else if (name == "drop_connections") {
                if (transport)
                    transport->drop_connections();
            } else {
                phone.with_faults([&](Faults& f) {
                    if (name == "refuse_connections")
                        f.refuse_connections = required_int(r, "value");
                    else if (name == "drop_transport")
                        f.drop_transport = r.value("value", true);
                    else if (name == "delay_ms")
                        f.delay_ms = required_int(r, "value");
                    else if (name == "hide_id")
                        f.hidden_ids.insert(full_id(required_text(r, "value")));
                    else if (name == "show_id")
                        f.hidden_ids.erase(full_id(required_text(r, "value")));
                    else if (name == "popup") {
                        const std::string v = r.value("value", std::string("update"));
                        if (v != "update" && v != "anr" && !v.empty())
                            throw std::invalid_argument("popup is \"update\", \"anr\" or \"\"");
                        f.popup = v;
                    } else if (name == "source_timeouts")
                        f.source_timeouts = required_int(r, "value");
                    else if (name == "killed_dumps")
                        f.killed_dumps = required_int(r, "value");
                    else if (name == "clear")
                        f = Faults {};
                    else
                        throw std::invalid_argument("unknown fault " + name);
                });
            }
            answer["faults"] = faults_json(phone.faults());
        } else {
            throw std::invalid_argument("unknown command " + cmd);
        }
        return answer;
    } catch (const std::invalid_argument& e) {
        return { { "ok", false }, { "error", e.what() } };
    } catch (const nlohmann::json::exception& e) {
        return { { "ok", false }, { "error", e.what() } };
    }
}

ControlServer::ControlServer(Device& device, AdbTransport* transport, LogFn log)
    : device_(device)
    , transport_(transport)
    , log_(std::move(log))
{
}

ControlServer::~ControlServer()
{
    stop();
}

int ControlServer::start(int port)
{
    int bound_port = 0;
    listen_fd_ = listen_on_loopback(port, 8, bound_port);
    acceptor_ = std::thread([this] {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;
            }
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                break;
            }
            clients_.emplace_back(fd, std::thread([this, fd] { serve(fd); }));
        }
    });
    return bound_port;
}

void ControlServer::serve(int fd)
{
    serve_lines(fd);
    std::lock_guard lock(mutex_);
    for (auto& client : clients_)
        if (client.first == fd)
            client.first = -1;
    ::close(fd);
}

void ControlServer::serve_lines(int fd)
{
    std::string buffer;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(buf, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            if (line.find_first_not_of(" \r\t") == std::string::npos)
                continue;
            const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
            const nlohmann::json answer = request.is_discarded()
                ? nlohmann::json { { "ok", false }, { "error", "not a JSON line" } }
                : run_control_command(device_, transport_, request);
            const std::string out = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            std::size_t done = 0;
            while (done < out.size()) {
                const ssize_t w = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
                if (w <= 0)
                    return;
                done += static_cast<std::size_t>(w);
            }
        }
        if (buffer.size() > (1 << 24)) {
            log_("control: request line too long, closing");
            break;
        }
    }
}

void ControlServer::stop()
{
    if (listen_fd_ < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [fd, t] : clients_)
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listen_fd_);
    listen_fd_ = -1;
    std::list<std::pair<int, std::thread>> clients;
    {
        std::lock_guard lock(mutex_);
        clients.swap(clients_);
    }
    for (auto& client : clients)
        client.second.join();
}

} // namespace phonesim
