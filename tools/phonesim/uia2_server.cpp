#include "uia2_server.h"

#include "device.h"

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

} // namespace

using S = Uia2Server;

const std::vector<Uia2Server::Route> Uia2Server::routes = {
    { "GET", "/status", &S::status },
    { "POST", "/session", &S::new_session },
    { "DELETE", "/session/:session", &S::delete_session },
    { "GET", "/session/:session/source", nullptr, &S::source },
    { "POST", "/session/:session/element", nullptr, &S::find_element },
    { "POST", "/session/:session/elements", nullptr, &S::find_elements },
    { "POST", "/session/:session/element/:id/element", nullptr, &S::find_child },
    { "POST", "/session/:session/element/:id/elements", nullptr, &S::find_children },
    { "GET", "/session/:session/element/:id/text", &S::element_get },
    { "GET", "/session/:session/element/:id/name", &S::element_get },
    { "GET", "/session/:session/element/:id/attribute/:name", &S::element_attribute },
    { "GET", "/session/:session/element/:id/rect", &S::element_get },
    { "GET", "/session/:session/element/:id/location", &S::element_get },
    { "GET", "/session/:session/element/:id/size", &S::element_get },
    { "GET", "/session/:session/element/:id/displayed", &S::element_get },
    { "GET", "/session/:session/element/:id/enabled", &S::element_get },
    { "GET", "/session/:session/element/:id/selected", &S::element_get },
    { "POST", "/session/:session/element/:id/click", nullptr, &S::element_click },
    { "POST", "/session/:session/element/:id/clear", &S::element_clear },
    { "POST", "/session/:session/element/:id/value", nullptr, &S::element_value },
    { "POST", "/session/:session/keys", nullptr, &S::keys },
    { "POST", "/session/:session/appium/gestures/click", nullptr, &S::gesture_click },
    { "POST", "/session/:session/appium/gestures/drag", nullptr, &S::drag },
    { "POST", "/session/:session/touch/drag", nullptr, &S::drag },
    { "POST", "/session/:session/actions", nullptr, &S::actions },
    { "POST", "/session/:session/appium/device/press_keycode", nullptr, &S::press_keycode },
    { "POST", "/session/:session/appium/device/long_press_keycode", nullptr, &S::press_keycode },
    { "POST", "/session/:session/back", nullptr, &S::back },
    { "GET", "/session/:session/window/current/size", &S::window_size },
    { "GET", "/session/:session/appium/device/info", &S::device_info },
    { "GET", "/session/:session/appium/device/current_package", &S::current_package },
    { "GET", "/session/:session/appium/device/current_activity", &S::current_activity },
    { "POST", "/session/:session/appium/device/activate_app", &S::activate_app },
    { "GET", "/session/:session/appium/settings", &S::get_settings },
    { "POST", "/session/:session/appium/settings", &S::update_settings },
    { "POST", "/session/:session/timeouts", &S::timeouts },
};

Uia2Server::Uia2Server(Device& device)
    : device_(device)
{
}

void Uia2Server::reset()
{
    session_.clear();
    elements_.clear();
    wait_for_idle_ms_ = 10000;
}

Scheduler::Wait Uia2Server::wait(double seconds)
{
    return device_.scheduler().sleep(seconds);
}

Scheduler::Wait Uia2Server::act()
{
    return wait(device_.phone().profile().server_action_seconds);
}

HttpResponse Uia2Server::ok(const nlohmann::json& value) const
{
    const nlohmann::json j { { "sessionId", session_.empty() ? nlohmann::json("None") : nlohmann::json(session_) },
        { "value", value } };
    return { 200, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
}

HttpResponse Uia2Server::error(int status, const std::string& err, const std::string& message) const
{
    const std::string trace = "io.appium.uiautomator2.common.exceptions: " + message
        + "\n\tat io.appium.uiautomator2.server.AppiumServlet.handleRequest(AppiumServlet.java:269)";
    const nlohmann::json j { { "sessionId", session_.empty() ? nlohmann::json(nullptr) : nlohmann::json(session_) },
        { "value", { { "error", err }, { "message", message }, { "stacktrace", trace } } } };
    return { status, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
}

HttpResponse Uia2Server::no_such_element() const
{
    return error(
        404, "no such element", "An element could not be located on the page using the given search parameters.");
}

HttpResponse Uia2Server::stale(const std::string& element) const
{
    return error(404, "stale element reference", "The element '" + element + "' does not exist in DOM anymore");
}

Task<HttpResponse> Uia2Server::handle(HttpRequest request)
{
    co_await wait(device_.phone().faults().delay_ms / 1000.0);
    nlohmann::json body = nlohmann::json::object();
    if (!request.body.empty()) {
        body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            co_return error(400, "invalid argument", "The request body is not a JSON object");
    }
    std::string bad_argument;
    try {
        co_return co_await dispatch(request, body);
    } catch (const nlohmann::json::exception& e) {
        bad_argument = std::string("Bad parameters: ") + e.what();
    } catch (const std::invalid_argument& e) {
        bad_argument = e.what();
    }
    co_return error(400, "invalid argument", bad_argument);
}

Task<HttpResponse> Uia2Server::dispatch(const HttpRequest& request, const nlohmann::json& body)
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
        if (params->count("session") && params->at("session") != session_)
            co_return error(404, "invalid session id", "A session is either terminated or not started");
        Call call { body, std::move(*params), parts.empty() ? std::string {} : parts.back() };
        if (route.run)
            co_return (this->*route.run)(call);
        co_return co_await (this->*route.run_async)(call);
    }
    if (path_known)
        co_return error(405, "unknown method", "The requested method is not supported by the mapped resource");
    co_return error(404, "unknown command",
        "The requested resource could not be found, or a request was received using an HTTP method that is not "
        "supported by the mapped resource");
}

// ---------------------------------------------------------------------------------------
// Looks and elements

Task<std::shared_ptr<const UiNode>> Uia2Server::look(HttpResponse& failed)
{
    Phone& phone = device_.phone();
    const Profile& profile = phone.profile();
    // A busy screen: the server retries the root node, then gives up.
    if (phone.with_faults([](Faults& f) { return f.source_timeouts > 0 && f.source_timeouts-- > 0; })) {
        const int ms = profile.fixed_root_timeout ? 10000 : wait_for_idle_ms_;
        co_await wait(ms / 1000.0);
        failed = error(500, "unknown error",
            "Timed out after " + std::to_string(ms) + " milliseconds waiting for root AccessibilityNodeInfo");
        co_return nullptr;
    }
    // Quiet for a moment, or the session's waitForIdleTimeout: then it looks anyway.
    Scheduler& scheduler = device_.scheduler();
    const auto limit = scheduler.now() + std::chrono::milliseconds(wait_for_idle_ms_);
    const auto quiet = std::chrono::duration_cast<tolvane::Clock::Duration>(
        std::chrono::duration<double>(profile.server_quiet_seconds));
    for (auto idle = phone.settles_at() + quiet; idle > scheduler.now() && idle <= limit;
         idle = phone.settles_at() + quiet)
        co_await scheduler.sleep_until(idle);
    if (phone.settles_at() + quiet > scheduler.now())
        co_await scheduler.sleep_until(limit);
    auto window = phone.look();
    const double kb = static_cast<double>(to_source_xml(*window, 720, 1280).size()) / 1024.0;
    co_await wait(profile.source_base_seconds + profile.source_seconds_per_kb * kb);
    co_return window;
}

const UiNode* Uia2Server::resolve(const std::string& element, std::shared_ptr<const UiNode>& window)
{
    auto it = elements_.find(element);
    if (it == elements_.end())
        return nullptr;
    window = device_.phone().look();
    const UiNode* n = node_at(*window, it->second.path);
    return n && n->cls == it->second.cls && n->id == it->second.id ? n : nullptr;
}

std::string Uia2Server::remember(const FoundNode& found)
{
    const std::string id = "00000000-0000-0" + std::to_string(100 + next_element_ % 900) + "-ffff-"
        + std::to_string(1000000000000LL + next_element_);
    ++next_element_;
    elements_[id] = { found.path, found.node->cls, found.node->id };
    return id;
}

Task<HttpResponse> Uia2Server::find(Call& call, std::string context, bool many)
{
    const std::string strategy = call.body.value("strategy", call.body.value("using", std::string {}));
    const std::string selector = call.body.value("selector", call.body.value("value", std::string {}));
    if (strategy.empty())
        co_return error(400, "invalid argument", "'strategy' is mandatory");
    std::vector<int> context_path;
    if (!context.empty()) {
        auto it = elements_.find(context);
        if (it == elements_.end())
            co_return stale(context);
        context_path = it->second.path;
    }
    HttpResponse failed;
    const auto window = co_await look(failed);
    if (!window)
        co_return failed;
    const auto found = find_nodes(*window, strategy, selector, context_path, device_.phone().current_package());
    auto reference = [&](const FoundNode& f) {
        const std::string id = remember(f);
        return nlohmann::json { { "ELEMENT", id }, { element_key, id } };
    };
    if (!many)
        co_return found.empty() ? no_such_element() : ok(reference(found.front()));
    nlohmann::json list = nlohmann::json::array();
    for (const FoundNode& f : found)
        list.push_back(reference(f));
    co_return ok(list);
}

Task<HttpResponse> Uia2Server::send_keys(Call& call, Rect b, std::string current, int max_length)
{
    Phone& phone = device_.phone();
    std::string text = text_of(call.body);
    const std::string as_given = text;
    const bool enter = text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0;
    if (enter)
        text.erase(text.size() - 2);
    if (!call.body.value("replace", false) && !current.empty()) {
        // Appended: the field is cleared and set to its text and the new one; what still
        // shows after clearing is a hint, not text.
        phone.set_field_text(b.cx(), b.cy(), "");
        const auto after_clear = phone.look();
        const UiNode* again = field_at(*after_clear, b.cx(), b.cy());
        text = (again && !again->text.empty() ? std::string {} : current) + text;
    }
    // Below Android 7 the server cuts the text at the field's maximum length.
    if (device_.sdk() < 24 && max_length > 0)
        text = cut_to_utf16(text, max_length);
    co_await act();
    if (!phone.set_field_text(b.cx(), b.cy(), text))
        co_return error(500, "invalid element state",
            "Cannot set the element to '" + as_given + "'. Did you interact with the correct element?");
    if (enter)
        phone.press_key(66);
    co_return ok(nullptr);
}

// ---------------------------------------------------------------------------------------
// Handlers

HttpResponse Uia2Server::status(Call&)
{
    return ok({ { "ready", true }, { "message", "UiAutomator2 Server is ready to accept commands" } });
}

HttpResponse Uia2Server::new_session(Call&)
{
    session_ = "3f5c1d2e-" + std::to_string(next_session_++) + "-4b7a-9c21-phonesim";
    elements_.clear();
    return ok({ { "capabilities", nlohmann::json::object() } });
}

HttpResponse Uia2Server::delete_session(Call&)
{
    session_.clear();
    elements_.clear();
    return ok(nullptr);
}

Task<HttpResponse> Uia2Server::source(Call&)
{
    HttpResponse failed;
    const auto window = co_await look(failed);
    if (!window)
        co_return failed;
    co_return ok(to_source_xml(*window, device_.phone().options().width, device_.phone().options().height));
}

// text, name, rect (location, size), displayed, enabled, selected
HttpResponse Uia2Server::element_get(Call& call)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = resolve(call.param("id"), window);
    if (!n)
        return stale(call.param("id"));
    const Rect& b = n->bounds;
    if (call.last == "rect" || call.last == "location" || call.last == "size")
        return ok({ { "x", b.x1 }, { "y", b.y1 }, { "width", b.x2 - b.x1 }, { "height", b.y2 - b.y1 } });
    if (call.last == "text" || call.last == "name")
        return ok(call.last == "text" ? n->text : n->cls);
    return ok(call.last == "enabled" ? n->enabled : call.last == "selected" ? n->selected : true);
}

HttpResponse Uia2Server::element_attribute(Call& call)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = resolve(call.param("id"), window);
    if (!n)
        return stale(call.param("id"));
    const auto value = node_attribute(*n, call.param("name"));
    return ok(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
}

Task<HttpResponse> Uia2Server::element_click(Call& call)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = resolve(call.param("id"), window);
    if (!n)
        co_return stale(call.param("id"));
    const Rect b = n->bounds;
    co_await act();
    device_.phone().tap(b.cx(), b.cy());
    co_return ok(nullptr);
}

HttpResponse Uia2Server::element_clear(Call& call)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = resolve(call.param("id"), window);
    if (!n)
        return stale(call.param("id"));
    if (n->cls != "android.widget.EditText" || !device_.phone().set_field_text(n->bounds.cx(), n->bounds.cy(), ""))
        return error(
            500, "invalid element state", "Cannot clear the element. Did you interact with the correct element?");
    return ok(nullptr);
}

Task<HttpResponse> Uia2Server::element_value(Call& call)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = resolve(call.param("id"), window);
    if (!n)
        co_return stale(call.param("id"));
    if (n->cls != "android.widget.EditText")
        co_return error(500, "invalid element state",
            "Cannot set the element to '" + text_of(call.body) + "'. Did you interact with the correct element?");
    co_return co_await send_keys(call, n->bounds, n->text, n->max_length);
}

// Keys without an element go to the focused one; none focused: no such element.
Task<HttpResponse> Uia2Server::keys(Call& call)
{
    text_of(call.body);
    const auto focused = device_.phone().focused_field();
    if (!focused)
        co_return no_such_element();
    co_return co_await send_keys(call, focused->bounds, focused->text, focused->max_length);
}

Task<HttpResponse> Uia2Server::gesture_click(Call& call)
{
    const nlohmann::json& body = call.body;
    int x = 0, y = 0;
    if (body.contains("origin")) {
        const nlohmann::json& o = body["origin"];
        const std::string id = o.value("ELEMENT", o.value(element_key, std::string {}));
        std::shared_ptr<const UiNode> window;
        const UiNode* n = resolve(id, window);
        if (!n)
            co_return stale(id);
        x = body.contains("offset") ? n->bounds.x1 : n->bounds.cx();
        y = body.contains("offset") ? n->bounds.y1 : n->bounds.cy();
    }
    if (body.contains("offset")) {
        x += rounded(body["offset"].at("x").get<double>());
        y += rounded(body["offset"].at("y").get<double>());
    }
    co_await act();
    device_.phone().tap(x, y);
    co_return ok(nullptr);
}

Task<HttpResponse> Uia2Server::drag(Call& call)
{
    const nlohmann::json& body = call.body;
    const bool w3c = body.contains("start");
    const nlohmann::json& from = w3c ? body["start"] : body;
    const nlohmann::json& to = w3c ? body.at("end") : body;
    const double x1 = from.at(w3c ? "x" : "startX").get<double>(), y1 = from.at(w3c ? "y" : "startY").get<double>();
    const double x2 = to.at(w3c ? "x" : "endX").get<double>(), y2 = to.at(w3c ? "y" : "endY").get<double>();
    const double speed = body.value("speed", 2500.0);
    const double ms = !w3c ? body.value("steps", 100) * 5.0
        : speed > 0        ? std::hypot(x2 - x1, y2 - y1) / speed * 1000.0
                           : 500;
    device_.phone().swipe(rounded(x1), rounded(y1), rounded(x2), rounded(y2), static_cast<int>(ms));
    co_await wait(ms / 1000.0);
    co_return ok(nullptr);
}

// W3C actions of a pointer: a down-move-up is a swipe of that duration, a down-up a tap.
Task<HttpResponse> Uia2Server::actions(Call& call)
{
    for (const auto& source : call.body.at("actions")) {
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
                device_.phone().swipe(
                    rounded(down_x), rounded(down_y), rounded(x), rounded(y), static_cast<int>(elapsed - pressed_at));
            }
        }
        co_await wait(elapsed / 1000.0);
    }
    co_return ok(nullptr);
}

Task<HttpResponse> Uia2Server::press_keycode(Call& call)
{
    if (!call.body.contains("keycode") || !call.body["keycode"].is_number_integer())
        co_return error(400, "invalid argument", "'keycode' is mandatory");
    co_await act();
    device_.phone().press_key(call.body["keycode"].get<int>());
    co_return ok(nullptr);
}

Task<HttpResponse> Uia2Server::back(Call&)
{
    co_await act();
    device_.phone().press_key(4);
    co_return ok(nullptr);
}

HttpResponse Uia2Server::window_size(Call&)
{
    const PhoneOptions& o = device_.phone().options();
    return ok({ { "width", o.width }, { "height", o.height } });
}

HttpResponse Uia2Server::device_info(Call&)
{
    const PhoneOptions& o = device_.phone().options();
    Device& d = device_;
    return ok({ { "androidId", "8b3c1f0e2d4a5b6c" }, { "manufacturer", d.property("ro.product.manufacturer") },
        { "model", d.property("ro.product.model") }, { "brand", d.property("ro.product.brand") },
        { "apiVersion", d.property("ro.build.version.sdk") },
        { "platformVersion", d.property("ro.build.version.release") }, { "carrierName", "" },
        { "realDisplaySize", std::to_string(o.width) + "x" + std::to_string(o.height) }, { "displayDensity", 240 },
        { "networks", nlohmann::json::array() }, { "locale", "zh_CN" }, { "timeZone", "Asia/Shanghai" } });
}

HttpResponse Uia2Server::current_package(Call&)
{
    return ok(device_.phone().current_package());
}

HttpResponse Uia2Server::current_activity(Call&)
{
    const std::string act = device_.phone().current_activity();
    return ok(act.substr(act.find('/') + 1));
}

HttpResponse Uia2Server::activate_app(Call& call)
{
    const std::string app = call.body.value("appId", call.body.value("bundleId", std::string {}));
    if (!device_.package(app) || !device_.phone().start_app(app))
        return error(500, "unknown error", "Cannot activate '" + app + "': no launchable activity");
    return ok(nullptr);
}

HttpResponse Uia2Server::get_settings(Call&)
{
    return ok({ { "waitForIdleTimeout", wait_for_idle_ms_ }, { "ignoreUnimportantViews", false },
        { "enableMultiWindows", false } });
}

HttpResponse Uia2Server::update_settings(Call& call)
{
    const nlohmann::json s = call.body.value("settings", nlohmann::json::object());
    if (s.contains("waitForIdleTimeout") && s["waitForIdleTimeout"].is_number())
        wait_for_idle_ms_ = std::max(0, s["waitForIdleTimeout"].get<int>());
    return ok(nullptr);
}

} // namespace phonesim
