#include "uia2_server.h"

#include "device.h"
#include "uia2_find.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace phonesim {

namespace {

constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";

std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream ss(path.substr(0, path.find('?')));
    for (std::string part; std::getline(ss, part, '/');)
        if (!part.empty())
            parts.push_back(part);
    // Older clients put the server's base path in front.
    if (parts.size() >= 2 && parts[0] == "wd" && parts[1] == "hub")
        parts.erase(parts.begin(), parts.begin() + 2);
    return parts;
}

// The parameters of a route's path ("/session/:session/..."), or nothing when it does not
// match.
std::optional<std::map<std::string, std::string>> match_route(
    const std::string& pattern, const std::vector<std::string>& parts)
{
    const std::vector<std::string> want = split_path(pattern);
    if (want.size() != parts.size())
        return std::nullopt;
    std::map<std::string, std::string> params;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i][0] == ':')
            params[want[i].substr(1)] = parts[i];
        else if (want[i] != parts[i])
            return std::nullopt;
    }
    return params;
}

std::string text_of(const nlohmann::json& body)
{
    if (body.contains("text") && body["text"].is_string())
        return body["text"].get<std::string>();
    if (!body.contains("value") || !body["value"].is_array())
        throw std::invalid_argument("'text' is mandatory");
    std::string text;
    for (const auto& v : body["value"])
        text += v.get<std::string>();
    return text;
}

// The longest start of the text that fits in `max` UTF-16 units, cut between characters.
std::string cut_to_utf16(const std::string& text, int max)
{
    int units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        const int need = len == 4 ? 2 : 1;
        if (units + need > max)
            break;
        units += need;
        i += len;
    }
    return text.substr(0, i);
}

// The input field at a point of a window.
const UiNode* field_at(const UiNode& n, int x, int y)
{
    if (!n.bounds.contains(x, y))
        return nullptr;
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (const UiNode* f = field_at(*it, x, y))
            return f;
    return n.cls == "android.widget.EditText" ? &n : nullptr;
}

int rounded(double v)
{
    return static_cast<int>(std::lround(v));
}

HttpResponse server_error(const Uia2Server& s, int status, const std::string& err, const std::string& message)
{
    const std::string trace = "io.appium.uiautomator2.common.exceptions: " + message
        + "\n\tat io.appium.uiautomator2.server.AppiumServlet.handleRequest(AppiumServlet.java:269)";
    const nlohmann::json j { { "sessionId", s.session.empty() ? nlohmann::json(nullptr) : nlohmann::json(s.session) },
        { "value", { { "error", err }, { "message", message }, { "stacktrace", trace } } } };
    return { status, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
}

// One request on its way through a handler, with the answers a handler gives.
struct Call {
    Uia2Server& s;
    const nlohmann::json& body;
    std::map<std::string, std::string> params; // ":id" -> value
    std::string last; // the path's last part ("text", "rect", ...)

    const std::string& param(const std::string& name) const { return params.at(name); }
    Phone& phone() { return s.device.phone(); }
    HttpResponse ok(const nlohmann::json& value) const
    {
        const nlohmann::json j {
            { "sessionId", s.session.empty() ? nlohmann::json("None") : nlohmann::json(s.session) }, { "value", value }
        };
        return { 200, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
    }
    HttpResponse error(int status, const std::string& err, const std::string& message) const
    {
        return server_error(s, status, err, message);
    }
    HttpResponse no_such_element() const
    {
        return error(
            404, "no such element", "An element could not be located on the page using the given search parameters.");
    }
    HttpResponse stale(const std::string& element) const
    {
        return error(404, "stale element reference", "The element '" + element + "' does not exist in DOM anymore");
    }
    Scheduler::Wait wait(double seconds) { return s.device.scheduler().sleep(seconds); }
    // The time a click, key or text takes inside the server.
    Scheduler::Wait act() { return wait(phone().profile().server_action_seconds); }

    // The node of an element in a look taken now (kept in `window`), or null when it is gone.
    const UiNode* resolve(const std::string& element, std::shared_ptr<const UiNode>& window)
    {
        auto it = s.elements.find(element);
        if (it == s.elements.end())
            return nullptr;
        window = phone().look();
        const UiNode* n = node_at(*window, it->second.path);
        return n && n->cls == it->second.cls && n->id == it->second.id ? n : nullptr;
    }
    nlohmann::json remember(const FoundNode& found)
    {
        const long n = s.next_element++;
        const std::string id
            = "00000000-0000-0" + std::to_string(100 + n % 900) + "-ffff-" + std::to_string(1000000000000LL + n);
        s.elements[id] = { found.path, found.node->cls, found.node->id };
        return { { "ELEMENT", id }, { element_key, id } };
    }
};

// A look as the server takes one: wait for a quiet screen, then walk the window. Nothing
// (and `failed` set) when the root node never came.
Task<std::shared_ptr<const UiNode>> look(Call& c, HttpResponse& failed)
{
    Phone& phone = c.phone();
    const Profile& profile = phone.profile();
    // A busy screen: the server retries the root node, then gives up.
    if (phone.with_faults([](Faults& f) { return f.source_timeouts > 0 && f.source_timeouts-- > 0; })) {
        const int ms = profile.fixed_root_timeout ? 10000 : c.s.wait_for_idle_ms;
        co_await c.wait(ms / 1000.0);
        failed = c.error(500, "unknown error",
            "Timed out after " + std::to_string(ms) + " milliseconds waiting for root AccessibilityNodeInfo");
        co_return nullptr;
    }
    // Quiet for a moment, or the session's waitForIdleTimeout: then it looks anyway.
    Scheduler& scheduler = c.s.device.scheduler();
    const auto limit = scheduler.now() + std::chrono::milliseconds(c.s.wait_for_idle_ms);
    const auto quiet = std::chrono::duration_cast<tolvane::Clock::Duration>(
        std::chrono::duration<double>(profile.server_quiet_seconds));
    for (auto idle = phone.settles_at() + quiet; idle > scheduler.now() && idle <= limit;
         idle = phone.settles_at() + quiet)
        co_await scheduler.sleep_until(idle);
    if (phone.settles_at() + quiet > scheduler.now())
        co_await scheduler.sleep_until(limit);
    auto window = phone.look();
    const double kb = static_cast<double>(to_source_xml(*window, 720, 1280).size()) / 1024.0;
    co_await c.wait(profile.source_base_seconds + profile.source_seconds_per_kb * kb);
    co_return window;
}

Task<HttpResponse> source(Call& c)
{
    HttpResponse failed;
    const auto window = co_await look(c, failed);
    if (!window)
        co_return failed;
    co_return c.ok(to_source_xml(*window, c.phone().options().width, c.phone().options().height));
}

// Elements by a strategy, below the element of `context` when there is one.
Task<HttpResponse> find(Call& c, bool in_element, bool many)
{
    const std::string strategy = c.body.value("strategy", c.body.value("using", std::string {}));
    const std::string selector = c.body.value("selector", c.body.value("value", std::string {}));
    if (strategy.empty())
        co_return c.error(400, "invalid argument", "'strategy' is mandatory");
    std::vector<int> context;
    if (in_element) {
        auto it = c.s.elements.find(c.param("id"));
        if (it == c.s.elements.end())
            co_return c.stale(c.param("id"));
        context = it->second.path;
    }
    HttpResponse failed;
    const auto window = co_await look(c, failed);
    if (!window)
        co_return failed;
    const auto found = find_nodes(*window, strategy, selector, context, c.phone().current_package());
    if (!many)
        co_return found.empty() ? c.no_such_element() : c.ok(c.remember(found.front()));
    nlohmann::json list = nlohmann::json::array();
    for (const FoundNode& f : found)
        list.push_back(c.remember(f));
    co_return c.ok(list);
}

// SendKeysToElement: set the field's text (appended unless "replace"), cut at its maximum
// length below Android 7, Enter after a text that ends in "\n".
Task<HttpResponse> send_keys(Call& c, Rect b, std::string current, int max_length)
{
    Phone& phone = c.phone();
    std::string text = text_of(c.body);
    const std::string as_given = text;
    const bool enter = text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0;
    if (enter)
        text.erase(text.size() - 2);
    if (!c.body.value("replace", false) && !current.empty()) {
        // Appended: the field is cleared and set to its text and the new one; what still
        // shows after clearing is a hint, not text.
        phone.set_field_text(b.cx(), b.cy(), "");
        const auto after_clear = phone.look();
        const UiNode* again = field_at(*after_clear, b.cx(), b.cy());
        text = (again && !again->text.empty() ? std::string {} : current) + text;
    }
    // Below Android 7 the server cuts the text at the field's maximum length.
    if (c.s.device.sdk() < 24 && max_length > 0)
        text = cut_to_utf16(text, max_length);
    co_await c.act();
    if (!phone.set_field_text(b.cx(), b.cy(), text))
        co_return c.error(500, "invalid element state",
            "Cannot set the element to '" + as_given + "'. Did you interact with the correct element?");
    if (enter)
        phone.press_key(66);
    co_return c.ok(nullptr);
}

// text, name, rect (location, size), displayed, enabled, selected
HttpResponse element_get(Call& c)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = c.resolve(c.param("id"), window);
    if (!n)
        return c.stale(c.param("id"));
    const Rect& b = n->bounds;
    if (c.last == "rect" || c.last == "location" || c.last == "size")
        return c.ok({ { "x", b.x1 }, { "y", b.y1 }, { "width", b.x2 - b.x1 }, { "height", b.y2 - b.y1 } });
    if (c.last == "text" || c.last == "name")
        return c.ok(c.last == "text" ? n->text : n->cls);
    return c.ok(c.last == "enabled" ? n->enabled : c.last == "selected" ? n->selected : true);
}

HttpResponse element_attribute(Call& c)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = c.resolve(c.param("id"), window);
    if (!n)
        return c.stale(c.param("id"));
    const auto value = node_attribute(*n, c.param("name"));
    return c.ok(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
}

Task<HttpResponse> element_click(Call& c)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = c.resolve(c.param("id"), window);
    if (!n)
        co_return c.stale(c.param("id"));
    const Rect b = n->bounds;
    co_await c.act();
    c.phone().tap(b.cx(), b.cy());
    co_return c.ok(nullptr);
}

HttpResponse element_clear(Call& c)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = c.resolve(c.param("id"), window);
    if (!n)
        return c.stale(c.param("id"));
    if (n->cls != "android.widget.EditText" || !c.phone().set_field_text(n->bounds.cx(), n->bounds.cy(), ""))
        return c.error(
            500, "invalid element state", "Cannot clear the element. Did you interact with the correct element?");
    return c.ok(nullptr);
}

Task<HttpResponse> element_value(Call& c)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = c.resolve(c.param("id"), window);
    if (!n)
        co_return c.stale(c.param("id"));
    if (n->cls != "android.widget.EditText")
        co_return c.error(500, "invalid element state",
            "Cannot set the element to '" + text_of(c.body) + "'. Did you interact with the correct element?");
    co_return co_await send_keys(c, n->bounds, n->text, n->max_length);
}

// Keys without an element go to the focused one; none focused: no such element.
Task<HttpResponse> keys(Call& c)
{
    text_of(c.body);
    const auto focused = c.phone().focused_field();
    if (!focused)
        co_return c.no_such_element();
    co_return co_await send_keys(c, focused->bounds, focused->text, focused->max_length);
}

Task<HttpResponse> gesture_click(Call& c)
{
    const nlohmann::json& body = c.body;
    int x = 0, y = 0;
    if (body.contains("origin")) {
        const nlohmann::json& o = body["origin"];
        const std::string id = o.value("ELEMENT", o.value(element_key, std::string {}));
        std::shared_ptr<const UiNode> window;
        const UiNode* n = c.resolve(id, window);
        if (!n)
            co_return c.stale(id);
        x = body.contains("offset") ? n->bounds.x1 : n->bounds.cx();
        y = body.contains("offset") ? n->bounds.y1 : n->bounds.cy();
    }
    if (body.contains("offset")) {
        x += rounded(body["offset"].at("x").get<double>());
        y += rounded(body["offset"].at("y").get<double>());
    }
    co_await c.act();
    c.phone().tap(x, y);
    co_return c.ok(nullptr);
}

Task<HttpResponse> drag(Call& c)
{
    const nlohmann::json& body = c.body;
    const bool w3c = body.contains("start");
    const nlohmann::json& from = w3c ? body["start"] : body;
    const nlohmann::json& to = w3c ? body.at("end") : body;
    const double x1 = from.at(w3c ? "x" : "startX").get<double>(), y1 = from.at(w3c ? "y" : "startY").get<double>();
    const double x2 = to.at(w3c ? "x" : "endX").get<double>(), y2 = to.at(w3c ? "y" : "endY").get<double>();
    const double speed = body.value("speed", 2500.0);
    const double ms = !w3c ? body.value("steps", 100) * 5.0
        : speed > 0        ? std::hypot(x2 - x1, y2 - y1) / speed * 1000.0
                           : 500;
    c.phone().swipe(rounded(x1), rounded(y1), rounded(x2), rounded(y2), static_cast<int>(ms));
    co_await c.wait(ms / 1000.0);
    co_return c.ok(nullptr);
}

// W3C actions of a pointer: a down-move-up is a swipe of that duration, a down-up a tap.
Task<HttpResponse> actions(Call& c)
{
    for (const auto& source : c.body.at("actions")) {
        if (source.value("type", "") != "pointer")
            continue;
        double x = 0, y = 0, down_x = 0, down_y = 0, elapsed = 0, pressed_at = 0;
        bool down = false;
        for (const auto& a : source.at("actions")) {
            const std::string type = a.value("type", "");
            if (type == "pointerMove") {
                x = a.value("x", 0.0);
                y = a.value("y", 0.0);
            }
            if (type == "pointerMove" || type == "pause")
                elapsed += a.value("duration", 0.0);
            if (type == "pointerDown") {
                down = true;
                down_x = x;
                down_y = y;
                pressed_at = elapsed;
            } else if (type == "pointerUp" && down) {
                down = false;
                c.phone().swipe(
                    rounded(down_x), rounded(down_y), rounded(x), rounded(y), static_cast<int>(elapsed - pressed_at));
            }
        }
        co_await c.wait(elapsed / 1000.0);
    }
    co_return c.ok(nullptr);
}

// A key: press_keycode's, or Back.
Task<HttpResponse> key(Call& c)
{
    const bool back = c.last == "back";
    if (!back && (!c.body.contains("keycode") || !c.body["keycode"].is_number_integer()))
        co_return c.error(400, "invalid argument", "'keycode' is mandatory");
    co_await c.act();
    c.phone().press_key(back ? 4 : c.body["keycode"].get<int>());
    co_return c.ok(nullptr);
}

HttpResponse device_info(Call& c)
{
    const PhoneOptions& o = c.phone().options();
    Device& d = c.s.device;
    return c.ok({ { "androidId", "8b3c1f0e2d4a5b6c" }, { "manufacturer", d.property("ro.product.manufacturer") },
        { "model", d.property("ro.product.model") }, { "brand", d.property("ro.product.brand") },
        { "apiVersion", d.property("ro.build.version.sdk") },
        { "platformVersion", d.property("ro.build.version.release") }, { "carrierName", "" },
        { "realDisplaySize", std::to_string(o.width) + "x" + std::to_string(o.height) }, { "displayDensity", 240 },
        { "networks", nlohmann::json::array() }, { "locale", "zh_CN" }, { "timeZone", "Asia/Shanghai" } });
}

struct Route {
    const char* method;
    const char* path; // "/session/:session/element/:id/click"
    // Answers at once; or, for one that looks or acts and so takes time, run_async.
    HttpResponse (*run)(Call&);
    Task<HttpResponse> (*run_async)(Call&) = nullptr;
};

using C = Call;

const Route routes[] = {
    { "GET", "/status",
        [](C& c) {
            return c.ok({ { "ready", true }, { "message", "UiAutomator2 Server is ready to accept commands" } });
        } },
    { "POST", "/session",
        [](C& c) {
            c.s.session = "3f5c1d2e-" + std::to_string(c.s.next_session++) + "-4b7a-9c21-phonesim";
            c.s.elements.clear();
            return c.ok({ { "capabilities", nlohmann::json::object() } });
        } },
    { "DELETE", "/session/:session",
        [](C& c) {
            c.s.session.clear();
            c.s.elements.clear();
            return c.ok(nullptr);
        } },
    { "GET", "/session/:session/source", nullptr, source },
    { "POST", "/session/:session/element", nullptr, [](C& c) { return find(c, false, false); } },
    { "POST", "/session/:session/elements", nullptr, [](C& c) { return find(c, false, true); } },
    { "POST", "/session/:session/element/:id/element", nullptr, [](C& c) { return find(c, true, false); } },
    { "POST", "/session/:session/element/:id/elements", nullptr, [](C& c) { return find(c, true, true); } },
    { "GET", "/session/:session/element/:id/text", element_get },
    { "GET", "/session/:session/element/:id/name", element_get },
    { "GET", "/session/:session/element/:id/attribute/:name", element_attribute },
    { "GET", "/session/:session/element/:id/rect", element_get },
    { "GET", "/session/:session/element/:id/location", element_get },
    { "GET", "/session/:session/element/:id/size", element_get },
    { "GET", "/session/:session/element/:id/displayed", element_get },
    { "GET", "/session/:session/element/:id/enabled", element_get },
    { "GET", "/session/:session/element/:id/selected", element_get },
    { "POST", "/session/:session/element/:id/click", nullptr, element_click },
    { "POST", "/session/:session/element/:id/clear", element_clear },
    { "POST", "/session/:session/element/:id/value", nullptr, element_value },
    { "POST", "/session/:session/keys", nullptr, keys },
    { "POST", "/session/:session/appium/gestures/click", nullptr, gesture_click },
    { "POST", "/session/:session/appium/gestures/drag", nullptr, drag },
    { "POST", "/session/:session/touch/drag", nullptr, drag },
    { "POST", "/session/:session/actions", nullptr, actions },
    { "POST", "/session/:session/appium/device/press_keycode", nullptr, key },
    { "POST", "/session/:session/appium/device/long_press_keycode", nullptr, key },
    { "POST", "/session/:session/back", nullptr, key },
    { "GET", "/session/:session/window/current/size",
        [](C& c) {
            return c.ok({ { "width", c.phone().options().width }, { "height", c.phone().options().height } });
        } },
    { "GET", "/session/:session/appium/device/info", device_info },
    { "GET", "/session/:session/appium/device/current_package",
        [](C& c) { return c.ok(c.phone().current_package()); } },
    { "GET", "/session/:session/appium/device/current_activity",
        [](C& c) {
            const std::string act = c.phone().current_activity();
            return c.ok(act.substr(act.find('/') + 1));
        } },
    { "POST", "/session/:session/appium/device/activate_app",
        [](C& c) {
            const std::string app = c.body.value("appId", c.body.value("bundleId", std::string {}));
            if (!c.s.device.package(app) || !c.phone().start_app(app))
                return c.error(500, "unknown error", "Cannot activate '" + app + "': no launchable activity");
            return c.ok(nullptr);
        } },
    { "GET", "/session/:session/appium/settings",
        [](C& c) {
            return c.ok({ { "waitForIdleTimeout", c.s.wait_for_idle_ms }, { "ignoreUnimportantViews", false },
                { "enableMultiWindows", false } });
        } },
    { "POST", "/session/:session/appium/settings",
        [](C& c) {
            const nlohmann::json s = c.body.value("settings", nlohmann::json::object());
            if (s.contains("waitForIdleTimeout") && s["waitForIdleTimeout"].is_number())
                c.s.wait_for_idle_ms = std::max(0, s["waitForIdleTimeout"].get<int>());
            return c.ok(nullptr);
        } },
    { "POST", "/session/:session/timeouts", [](C& c) { return c.ok(nullptr); } },
};

Task<HttpResponse> dispatch(Uia2Server& s, const HttpRequest& request, const nlohmann::json& body)
{
    const std::vector<std::string> parts = split_path(request.path);
    bool path_known = false;
    for (const Route& route : routes) {
        auto params = match_route(route.path, parts);
        if (!params)
            continue;
        path_known = true;
        if (request.method != route.method)
            continue;
        if (params->count("session") && params->at("session") != s.session)
            co_return server_error(s, 404, "invalid session id", "A session is either terminated or not started");
        Call call { s, body, std::move(*params), parts.back() };
        if (route.run)
            co_return route.run(call);
        co_return co_await route.run_async(call);
    }
    if (path_known)
        co_return server_error(
            s, 405, "unknown method", "The requested method is not supported by the mapped resource");
    co_return server_error(s, 404, "unknown command",
        "The requested resource could not be found, or a request was received using an HTTP method that is not "
        "supported by the mapped resource");
}

} // namespace

void Uia2Server::reset()
{
    session.clear();
    elements.clear();
    wait_for_idle_ms = 10000;
}

Task<HttpResponse> Uia2Server::handle(HttpRequest request)
{
    co_await device.scheduler().sleep(device.phone().faults().delay_ms / 1000.0);
    nlohmann::json body = nlohmann::json::object();
    if (!request.body.empty()) {
        body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            co_return server_error(*this, 400, "invalid argument", "The request body is not a JSON object");
    }
    std::string bad_argument;
    try {
        co_return co_await dispatch(*this, request, body);
    } catch (const nlohmann::json::exception& e) {
        bad_argument = std::string("Bad parameters: ") + e.what();
    } catch (const std::invalid_argument& e) {
        bad_argument = e.what();
    }
    co_return server_error(*this, 400, "invalid argument", bad_argument);
}

} // namespace phonesim
