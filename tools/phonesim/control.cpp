#include "control.h"

#include "listen.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace phonesim {

namespace {

using nlohmann::json;

std::string full_id(const std::string& id)
{
    return id.find(":id/") == std::string::npos ? std::string(wechat_package) + ":id/" + id : id;
}

json faults_json(const Faults& f)
{
    return { { "refuse_connections", f.refuse_connections }, { "drop_transport", f.drop_transport },
        { "delay_ms", f.delay_ms }, { "hidden_ids", f.hidden_ids }, { "renamed_ids", f.renamed_ids },
        { "popup", f.popup }, { "source_timeouts", f.source_timeouts }, { "killed_dumps", f.killed_dumps },
        { "idle_errors", f.idle_errors }, { "hide_text", f.hide_text }, { "picker_view", f.picker_view },
        { "picker_search", f.picker_search }, { "after_accept", f.after_accept } };
}

std::string text_arg(const json& r, const char* key)
{
    if (!r.contains(key) || !r[key].is_string())
        throw std::invalid_argument(std::string("missing text argument \"") + key + "\"");
    return r[key].get<std::string>();
}

int count_arg(const json& r, const char* key)
{
    if (!r.contains(key) || !r[key].is_number_integer() || r[key].get<long long>() < 0)
        throw std::invalid_argument(std::string("argument \"") + key + "\" must be a whole number >= 0");
    return r[key].get<int>();
}

std::string choice_arg(const json& r, std::initializer_list<const char*> choices, const char* fallback)
{
    const std::string v = r.value("value", std::string(fallback));
    for (const char* c : choices)
        if (v == c)
            return v;
    std::string allowed;
    for (const char* c : choices)
        allowed += std::string(allowed.empty() ? "" : ", ") + "\"" + c + "\"";
    throw std::invalid_argument("value is one of " + allowed);
}

// --- fault switches ---

struct Switch {
    const char* name;
    void (*set)(Faults&, const json&);
};

const Switch switches[] = {
    { "refuse_connections", [](Faults& f, const json& r) { f.refuse_connections = count_arg(r, "value"); } },
    { "drop_transport", [](Faults& f, const json& r) { f.drop_transport = r.value("value", true); } },
    { "delay_ms", [](Faults& f, const json& r) { f.delay_ms = count_arg(r, "value"); } },
    { "hide_id", [](Faults& f, const json& r) { f.hidden_ids.insert(full_id(text_arg(r, "value"))); } },
    { "show_id", [](Faults& f, const json& r) { f.hidden_ids.erase(full_id(text_arg(r, "value"))); } },
    { "rename_id",
        [](Faults& f, const json& r) {
            // "old=new"; "old=" shows the old id again.
            const std::string value = text_arg(r, "value");
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0)
                throw std::invalid_argument("rename_id needs old=new");
            const std::string old_id = full_id(value.substr(0, eq));
            if (eq + 1 == value.size())
                f.renamed_ids.erase(old_id);
            else
                f.renamed_ids[old_id] = full_id(value.substr(eq + 1));
        } },
    { "popup",
        [](Faults& f, const json& r) {
            f.popup = choice_arg(r, { "update", "anr", "" }, "update");
        } },
    { "source_timeouts", [](Faults& f, const json& r) { f.source_timeouts = count_arg(r, "value"); } },
    { "killed_dumps", [](Faults& f, const json& r) { f.killed_dumps = count_arg(r, "value"); } },
    { "idle_errors", [](Faults& f, const json& r) { f.idle_errors = count_arg(r, "value"); } },
    { "hide_text", [](Faults& f, const json& r) { f.hide_text = r.value("value", true); } },
    { "picker_view",
        [](Faults& f, const json& r) {
            f.picker_view = choice_arg(r, { "list", "grid" }, "list");
        } },
    { "picker_search",
        [](Faults& f, const json& r) {
            f.picker_search = choice_arg(r, { "android", "as_typed" }, "android");
        } },
    { "after_accept",
        [](Faults& f, const json& r) {
            f.after_accept = choice_arg(r, { "list", "contact" }, "list");
        } },
    { "clear", [](Faults& f, const json&) { f = Faults {}; } },
};

// --- commands ---

struct Context {
    Device& device;
    AdbTransport* transport;
};

using Command = void (*)(Context&, const json& request, json& answer);

void cmd_ping(Context& c, const json&, json& a)
{
    a["pid"] = static_cast<long>(::getpid());
    c.device.with_phone([&](Phone& p) {
        a["profile"] = p.profile().name;
        a["sdk"] = p.options().sdk;
    });
}

void cmd_message(Context& c, const json& r, json&)
{
    const std::string chat = text_arg(r, "chat"), text = text_arg(r, "text");
    c.device.with_phone([&](Phone& p) { p.add_message(chat, text); });
}

void cmd_friend_request(Context& c, const json& r, json&)
{
    const std::string name = text_arg(r, "name");
    const std::string message = r.value("message", "我是" + name);
    c.device.with_phone([&](Phone& p) { p.add_friend_request(name, message); });
}

void cmd_post(Context& c, const json& r, json&)
{
    const std::string author = text_arg(r, "author"), text = text_arg(r, "text");
    const bool liked = r.value("liked", false);
    c.device.with_phone([&](Phone& p) { p.add_post(author, text, liked); });
}

void cmd_picture(Context& c, const json& r, json&)
{
    const std::string name = text_arg(r, "name");
    const bool scanned = r.value("scanned", true);
    c.device.with_phone([&](Phone& p) { p.add_picture(name, scanned); });
}

void cmd_file(Context& c, const json& r, json& a)
{
    const std::string path = r.contains("path") ? text_arg(r, "path") : "/sdcard/Download/" + text_arg(r, "name");
    if (path.rfind("/sdcard/", 0) != 0 || path.find("/../") != std::string::npos)
        throw std::invalid_argument("files go below /sdcard/");
    std::string content = r.value("content", std::string {});
    if (content.empty())
        content.assign(static_cast<std::size_t>(r.value("size", 1024)), 'x');
    c.device.with_phone([&](Phone& p) { p.put_file(path, content); });
    a["path"] = path;
}

void cmd_report(Context& c, const json&, json& a)
{
    a.update(c.device.with_phone([](Phone& p) { return p.report(); }));
}

void cmd_sent(Context& c, const json&, json& a)
{
    a["sent"] = c.device.with_phone([](Phone& p) { return p.report()["sent"]; });
}

void cmd_accepted(Context& c, const json&, json& a)
{
    a["accepted"] = c.device.with_phone([](Phone& p) { return p.accepted_requests(); });
}

void cmd_liked(Context& c, const json&, json& a)
{
    a["liked"] = c.device.with_phone([](Phone& p) { return p.liked_posts(); });
}

void cmd_screen(Context& c, const json&, json& a)
{
    a["screen"] = c.device.with_phone([](Phone& p) { return p.screen_json(); });
}

void cmd_dump(Context& c, const json&, json& a)
{
    a["xml"] = c.device.with_phone([](Phone& p) { return p.dump_xml(); });
}

void cmd_tap(Context& c, const json& r, json&)
{
    const int x = count_arg(r, "x"), y = count_arg(r, "y");
    c.device.with_phone([&](Phone& p) { p.tap(x, y); });
}

void cmd_swipe(Context& c, const json& r, json&)
{
    const int x1 = count_arg(r, "x1"), y1 = count_arg(r, "y1"), x2 = count_arg(r, "x2"), y2 = count_arg(r, "y2");
    const int ms = r.contains("ms") ? count_arg(r, "ms") : 300;
    c.device.with_phone([&](Phone& p) { p.swipe(x1, y1, x2, y2, ms); });
}

void cmd_key(Context& c, const json& r, json&)
{
    const int code = count_arg(r, "code");
    c.device.with_phone([&](Phone& p) { p.press_key(code); });
}

void cmd_start(Context& c, const json& r, json&)
{
    const std::string package = text_arg(r, "package");
    if (!c.device.with_phone([&](Phone& p) { return p.start_app(package); }))
        throw std::invalid_argument("no launchable app " + package);
}

void cmd_shell(Context& c, const json& r, json& a)
{
    const ShellResult res = c.device.run(text_arg(r, "command"));
    a["out"] = res.out;
    a["err"] = res.err;
    a["status"] = res.status;
}

void cmd_faults(Context& c, const json&, json& a)
{
    a["faults"] = faults_json(c.device.with_phone([](Phone& p) { return p.faults(); }));
}

void cmd_fault(Context& c, const json& r, json& a)
{
    const std::string name = text_arg(r, "name");
    if (name == "crash_server") {
        c.device.crash_server();
    } else if (name == "drop_connections") {
        if (c.transport)
            c.transport->drop_connections();
    } else {
        const Switch* sw = nullptr;
        for (const Switch& s : switches)
            if (name == s.name)
                sw = &s;
        if (!sw)
            throw std::invalid_argument("unknown fault " + name);
        c.device.with_phone([&](Phone& p) { p.with_faults([&](Faults& f) { sw->set(f, r); }); });
    }
    cmd_faults(c, r, a);
}

const std::pair<const char*, Command> commands[] = {
    { "ping", cmd_ping },
    { "message", cmd_message },
    { "friend_request", cmd_friend_request },
    { "post", cmd_post },
    { "picture", cmd_picture },
    { "file", cmd_file },
    { "report", cmd_report },
    { "sent", cmd_sent },
    { "accepted", cmd_accepted },
    { "liked", cmd_liked },
    { "screen", cmd_screen },
    { "dump", cmd_dump },
    { "tap", cmd_tap },
    { "swipe", cmd_swipe },
    { "key", cmd_key },
    { "start", cmd_start },
    { "shell", cmd_shell },
    { "faults", cmd_faults },
    { "fault", cmd_fault },
};

} // namespace

json run_control_command(Device& device, AdbTransport* transport, const json& request)
{
    try {
        if (!request.is_object())
            throw std::invalid_argument("a request is a JSON object");
        const std::string name = text_arg(request, "cmd");
        for (const auto& [command_name, run] : commands) {
            if (name != command_name)
                continue;
            Context context { device, transport };
            json answer { { "ok", true } };
            run(context, request, answer);
            return answer;
        }
        throw std::invalid_argument("unknown command " + name);
    } catch (const std::invalid_argument& e) {
        return { { "ok", false }, { "error", e.what() } };
    } catch (const json::exception& e) {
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
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    ::close(fd);
                    break;
                }
                open_fds_.push_back(fd);
            }
            clients_.start([this, fd] { serve(fd); });
        }
    });
    return bound_port;
}

void ControlServer::serve(int fd)
{
    std::string buffer;
    char buf[4096];
    for (bool open = true; open;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(buf, static_cast<std::size_t>(n));
        for (std::size_t eol; open && (eol = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            if (line.find_first_not_of(" \r\t") == std::string::npos)
                continue;
            const json request = json::parse(line, nullptr, false);
            const json answer = request.is_discarded() ? json { { "ok", false }, { "error", "not a JSON line" } }
                                                       : run_control_command(device_, transport_, request);
            const std::string out = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
            for (std::size_t done = 0; open && done < out.size();) {
                const ssize_t w = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
                open = w > 0;
                done += open ? static_cast<std::size_t>(w) : 0;
            }
        }
        if (buffer.size() > (1 << 24)) {
            log_("control: request line too long, closing");
            break;
        }
    }
    std::lock_guard lock(mutex_);
    open_fds_.remove(fd);
    ::close(fd);
}

void ControlServer::stop()
{
    if (listen_fd_ < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listen_fd_);
    listen_fd_ = -1;
    clients_.join_all();
}

} // namespace phonesim
