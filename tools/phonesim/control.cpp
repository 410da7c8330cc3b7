#include "control.h"

#include <unistd.h>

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
        { "renamed_texts", f.renamed_texts }, { "popup", f.popup }, { "source_timeouts", f.source_timeouts },
        { "killed_dumps", f.killed_dumps }, { "idle_errors", f.idle_errors }, { "hide_text", f.hide_text },
        { "drop_send", f.drop_send }, { "picker_view", f.picker_view }, { "picker_search", f.picker_search },
        { "after_accept", f.after_accept } };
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
    std::string allowed;
    for (const char* c : choices) {
        if (v == c)
            return v;
        allowed += std::string(allowed.empty() ? "" : ", ") + "\"" + c + "\"";
    }
    throw std::invalid_argument("value is one of " + allowed);
}

// "old=new"; "old=" shows the old id again.
void rename_id(Faults& f, const json& r)
{
    const std::string value = text_arg(r, "value");
    const auto eq = value.find('=');
    if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("rename_id needs old=new");
    const std::string old_id = full_id(value.substr(0, eq));
    if (eq + 1 == value.size())
        f.renamed_ids.erase(old_id);
    else
        f.renamed_ids[old_id] = full_id(value.substr(eq + 1));
}

// "old=new" for a text or description; "old=" shows the old text again.
void rename_text(Faults& f, const json& r)
{
    const std::string value = text_arg(r, "value");
    const auto eq = value.find('=');
    if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("rename_text needs old=new");
    if (eq + 1 == value.size())
        f.renamed_texts.erase(value.substr(0, eq));
    else
        f.renamed_texts[value.substr(0, eq)] = value.substr(eq + 1);
}

const std::pair<const char*, void (*)(Faults&, const json&)> switches[] = {
    { "refuse_connections", [](Faults& f, const json& r) { f.refuse_connections = count_arg(r, "value"); } },
    { "drop_transport", [](Faults& f, const json& r) { f.drop_transport = r.value("value", true); } },
    { "delay_ms", [](Faults& f, const json& r) { f.delay_ms = count_arg(r, "value"); } },
    { "hide_id", [](Faults& f, const json& r) { f.hidden_ids.insert(full_id(text_arg(r, "value"))); } },
    { "show_id", [](Faults& f, const json& r) { f.hidden_ids.erase(full_id(text_arg(r, "value"))); } },
    { "rename_id", rename_id },
    { "rename_text", rename_text },
    { "popup",
        [](Faults& f, const json& r) {
            f.popup = choice_arg(r, { "update", "anr", "" }, "update");
        } },
    { "source_timeouts", [](Faults& f, const json& r) { f.source_timeouts = count_arg(r, "value"); } },
    { "killed_dumps", [](Faults& f, const json& r) { f.killed_dumps = count_arg(r, "value"); } },
    { "idle_errors", [](Faults& f, const json& r) { f.idle_errors = count_arg(r, "value"); } },
    { "hide_text", [](Faults& f, const json& r) { f.hide_text = r.value("value", true); } },
    { "drop_send",
        [](Faults& f, const json& r) {
            f.drop_send = r.contains("value") && r["value"].is_boolean() ? int(r["value"].get<bool>())
                : r.contains("value")                                    ? count_arg(r, "value")
                                                                         : 1;
        } },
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

struct Context {
    Device& device;
    AdbTransport* transport;
    Phone& phone() { return device.phone(); }
};

void set_fault(Context& c, const json& r, json& a)
{
    const std::string name = text_arg(r, "name");
    if (name == "crash_server") {
        c.device.crash_server();
    } else if (name == "drop_connections") {
        if (c.transport)
            c.transport->drop_connections();
    } else {
        const auto* sw
            = std::find_if(std::begin(switches), std::end(switches), [&](const auto& s) { return name == s.first; });
        if (sw == std::end(switches))
            throw std::invalid_argument("unknown fault " + name);
        c.phone().with_faults([&](Faults& f) { sw->second(f, r); });
    }
    a["faults"] = faults_json(c.phone().faults());
}

void add_file(Context& c, const json& r, json& a)
{
    const std::string path = r.contains("path") ? text_arg(r, "path") : "/sdcard/Download/" + text_arg(r, "name");
    if (path.rfind("/sdcard/", 0) != 0 || path.find("/../") != std::string::npos)
        throw std::invalid_argument("files go below /sdcard/");
    std::string content = r.value("content", std::string {});
    if (content.empty())
        content.assign(static_cast<std::size_t>(r.value("size", 1024)), 'x');
    // "indexed": false for a file copied but not yet seen by the media store.
    c.phone().put_file(path, content, r.value("indexed", true));
    a["path"] = path;
}

void add_friend_request(Context& c, const json& r, json&)
{
    const std::string name = text_arg(r, "name");
    c.phone().add_friend_request(name, r.value("message", "我是" + name));
}

using Command = void (*)(Context&, const json& request, json& answer);

// Every command but shell, which takes the time its command line takes.
const std::pair<const char*, Command> commands[] = {
    { "ping",
        [](Context& c, const json&, json& a) {
            a["pid"] = static_cast<long>(::getpid());
            a["profile"] = c.phone().profile().name;
            a["sdk"] = c.phone().options().sdk;
        } },
    { "message",
        [](Context& c, const json& r, json&) {
            const std::string kind = r.value("kind", std::string("text"));
            c.phone().add_message(
                text_arg(r, "chat"), kind == "text" ? text_arg(r, "text") : r.value("text", ""), kind);
        } },
    { "pin",
        [](Context& c, const json& r, json&) { c.phone().pin_chat(text_arg(r, "chat"), r.value("pinned", true)); } },
    { "list_row",
        [](Context& c, const json& r, json&) {
            c.phone().set_list_row(
                text_arg(r, "name"), r.contains("unread") ? count_arg(r, "unread") : 1, r.value("dot", false));
        } },
    { "friend_request", add_friend_request },
    { "post",
        [](Context& c, const json& r, json&) {
            c.phone().add_post(text_arg(r, "author"), text_arg(r, "text"), r.value("liked", false));
        } },
    { "picture",
        [](Context& c, const json& r, json&) {
            c.phone().add_picture(text_arg(r, "name"), r.value("scanned", true));
        } },
    { "file", add_file },
    { "report", [](Context& c, const json&, json& a) { a.update(c.phone().report()); } },
    { "sent", [](Context& c, const json&, json& a) { a["sent"] = c.phone().report()["sent"]; } },
    { "accepted", [](Context& c, const json&, json& a) { a["accepted"] = c.phone().accepted_requests(); } },
    { "liked", [](Context& c, const json&, json& a) { a["liked"] = c.phone().liked_posts(); } },
    { "screen", [](Context& c, const json&, json& a) { a["screen"] = c.phone().screen_json(); } },
    { "dump", [](Context& c, const json&, json& a) { a["xml"] = c.phone().dump_xml(); } },
    { "tap", [](Context& c, const json& r, json&) { c.phone().tap(count_arg(r, "x"), count_arg(r, "y")); } },
    { "swipe",
        [](Context& c, const json& r, json&) {
            const int ms = r.contains("ms") ? count_arg(r, "ms") : 300;
            c.phone().swipe(count_arg(r, "x1"), count_arg(r, "y1"), count_arg(r, "x2"), count_arg(r, "y2"), ms);
        } },
    { "key", [](Context& c, const json& r, json&) { c.phone().press_key(count_arg(r, "code")); } },
    { "start",
        [](Context& c, const json& r, json&) {
            const std::string package = text_arg(r, "package");
            if (!c.phone().start_app(package))
                throw std::invalid_argument("no launchable app " + package);
        } },
    { "faults", [](Context& c, const json&, json& a) { a["faults"] = faults_json(c.phone().faults()); } },
    { "fault", set_fault },
};

json failure(const std::string& why)
{
    return { { "ok", false }, { "error", why } };
}

} // namespace

Task<json> control_command(Device& device, AdbTransport* transport, json request)
{
    std::string error;
    try {
        if (!request.is_object())
            throw std::invalid_argument("a request is a JSON object");
        const std::string name = text_arg(request, "cmd");
        json answer { { "ok", true } };
        if (name == "shell") {
            const ShellResult r = co_await device.shell(text_arg(request, "command"), {});
            co_return json { { "ok", true }, { "out", r.out }, { "err", r.err }, { "status", r.status } };
        }
        Context context { device, transport };
        for (const auto& [command_name, run] : commands)
            if (name == command_name) {
                run(context, request, answer);
                co_return answer;
            }
        throw std::invalid_argument("unknown command " + name);
    } catch (const std::invalid_argument& e) {
        error = e.what();
    } catch (const json::exception& e) {
        error = e.what();
    }
    co_return failure(error);
}

json run_control_command(Device& device, AdbTransport* transport, const json& request)
{
    return device.scheduler().run(control_command(device, transport, request));
}

// ---------------------------------------------------------------------------------------

ControlServer::ControlServer(Device& device, Loop& loop, AdbTransport* transport, LogFn log)
    : device_(device)
    , loop_(loop)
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
    return loop_.call([&] {
        listener_ = std::make_unique<Listener>(loop_, port, [this](int fd) {
            auto client = std::make_shared<Client>(loop_, fd);
            clients_.push_back(client);
            client->task = device_.scheduler().spawn(serve(client));
        });
        return listener_->port();
    });
}

void ControlServer::stop()
{
    loop_.call([&] {
        listener_.reset();
        for (auto& c : clients_)
            device_.scheduler().cancel(c->task);
        clients_.clear();
    });
}

std::size_t ControlServer::clients()
{
    return loop_.call([&] { return clients_.size(); });
}

Task<> ControlServer::serve(std::shared_ptr<Client> client)
{
    std::string& input = client->link.input;
    constexpr std::size_t longest = 1 << 24;
    for (;;) {
        co_await device_.scheduler().until(
            [&] { return input.find('\n') != std::string::npos || input.size() > longest || client->link.ended(); });
        const std::size_t eol = input.find('\n');
        if (eol == std::string::npos && input.size() > longest)
            log_("control: request line too long, closing");
        if (eol == std::string::npos)
            break;
        const std::string line = input.substr(0, eol);
        input.erase(0, eol + 1);
        if (line.find_first_not_of(" \r\t") == std::string::npos)
            continue;
        json answer = failure("not a JSON line");
        const json request = json::parse(line, nullptr, false);
        if (!request.is_discarded())
            answer = co_await control_command(device_, transport_, request);
        client->link.send(answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    }
    clients_.remove(client);
}

} // namespace phonesim
