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
    std::string part;
    while (std::getline(ss, part, '/'))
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
    if (body.contains("value") && body["value"].is_array()) {
        std::string text;
        for (const auto& v : body["value"])
            text += v.get<std::string>();
        return text;
    }
    throw std::invalid_argument("'text' is mandatory");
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

} // namespace

const std::vector<Uia2Server::Route> Uia2Server::routes = {
    { "GET", "/status", &Uia2Server::status },
    { "POST", "/session", &Uia2Server::new_session },
    { "DELETE", "/session/:session", &Uia2Server::delete_session },
    { "GET", "/session/:session/source", &Uia2Server::source },
    { "POST", "/session/:session/element", &Uia2Server::find_element },
    { "POST", "/session/:session/elements", &Uia2Server::find_elements },
    { "POST", "/session/:session/element/:id/element", &Uia2Server::find_child },
    { "POST", "/session/:session/element/:id/elements", &Uia2Server::find_children },
    { "GET", "/session/:session/element/:id/text", &Uia2Server::element_text },
    { "GET", "/session/:session/element/:id/name", &Uia2Server::element_name },
    { "GET", "/session/:session/element/:id/attribute/:name", &Uia2Server::element_attribute },
    { "GET", "/session/:session/element/:id/rect", &Uia2Server::element_rect },
    { "GET", "/session/:session/element/:id/location", &Uia2Server::element_rect },
    { "GET", "/session/:session/element/:id/size", &Uia2Server::element_rect },
    { "GET", "/session/:session/element/:id/displayed", &Uia2Server::element_displayed },
    { "GET", "/session/:session/element/:id/enabled", &Uia2Server::element_enabled },
    { "GET", "/session/:session/element/:id/selected", &Uia2Server::element_selected },
    { "POST", "/session/:session/element/:id/click", &Uia2Server::element_click },
    { "POST", "/session/:session/element/:id/clear", &Uia2Server::element_clear },
    { "POST", "/session/:session/element/:id/value", &Uia2Server::element_value },
    { "POST", "/session/:session/keys", &Uia2Server::keys },
    { "POST", "/session/:session/appium/gestures/click", &Uia2Server::gesture_click },
    { "POST", "/session/:session/appium/gestures/drag", &Uia2Server::drag },
    { "POST", "/session/:session/touch/drag", &Uia2Server::drag },
    { "POST", "/session/:session/actions", &Uia2Server::actions },
    { "POST", "/session/:session/appium/device/press_keycode", &Uia2Server::press_keycode },
    { "POST", "/session/:session/appium/device/long_press_keycode", &Uia2Server::press_keycode },
    { "POST", "/session/:session/back", &Uia2Server::back },
    { "GET", "/session/:session/window/current/size", &Uia2Server::window_size },
    { "GET", "/session/:session/appium/device/info", &Uia2Server::device_info },
    { "GET", "/session/:session/appium/device/current_package", &Uia2Server::current_package },
    { "GET", "/session/:session/appium/device/current_activity", &Uia2Server::current_activity },
    { "POST", "/session/:session/appium/device/activate_app", &Uia2Server::activate_app },
    { "GET", "/session/:session/appium/settings", &Uia2Server::get_settings },
    { "POST", "/session/:session/appium/settings", &Uia2Server::update_settings },
    { "POST", "/session/:session/timeouts", &Uia2Server::timeouts },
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

HttpResponse Uia2Server::ok(const nlohmann::json& value) const
{
    const nlohmann::json j { { "sessionId", session_.empty() ? nlohmann::json("None") : nlohmann::json(session_) },
        { "value", value } };
    return { 200, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) };
}

HttpResponse Uia2Server::error(int status, const std::string& err, const std::string& message) const
{
    const nlohmann::json j { { "sessionId", session_.empty() ? nlohmann::json(nullptr) : nlohmann::json(session_) },
        { "value",
            { { "error", err }, { "message", message },
                { "stacktrace",
                    "io.appium.uiautomator2.common.exceptions: " + message
                        + "\n\tat "
                          "io.appium.uiautomator2.server.AppiumServlet.handleRequest(AppiumServlet.java:269)" } } } };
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

HttpResponse Uia2Server::handle(Turn& turn, const HttpRequest& request)
{
    turn.wait(device_.phone().faults().delay_ms / 1000.0);
    nlohmann::json body = nlohmann::json::object();
    if (!request.body.empty()) {
        body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return error(400, "invalid argument", "The request body is not a JSON object");
    }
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
            return error(404, "invalid session id", "A session is either terminated or not started");
        Call call { turn, body, std::move(*params) };
        try {
            return (this->*route.handler)(call);
        } catch (const nlohmann::json::exception& e) {
            return error(400, "invalid argument", std::string("Bad parameters: ") + e.what());
        } catch (const std::invalid_argument& e) {
            return error(400, "invalid argument", e.what());
        }
    }
    if (path_known)
        return error(405, "unknown method", "The requested method is not supported by the mapped resource");
    return error(404, "unknown command",
        "The requested resource could not be found, or a request was received using an HTTP method that is not "
        "supported by the mapped resource");
}

// ---------------------------------------------------------------------------------------
// Looks and elements

std::shared_ptr<const UiNode> Uia2Server::look(Turn& turn, HttpResponse& failed)
{
    Phone& phone = device_.phone();
    const Profile& profile = phone.profile();
    // A busy screen: the server retries the root node, then gives up.
    const bool busy = phone.with_faults([](Faults& f) { return f.source_timeouts > 0 && f.source_timeouts-- > 0; });
    if (busy) {
        const int ms = profile.fixed_root_timeout ? 10000 : wait_for_idle_ms_;
        turn.wait(ms / 1000.0);
        failed = error(500, "unknown error",
            "Timed out after " + std::to_string(ms) + " milliseconds waiting for root AccessibilityNodeInfo");
        return nullptr;
    }
    // Quiet for a moment, or the session's waitForIdleTimeout: then it looks anyway.
    const auto limit = phone.clock().steady_now() + std::chrono::milliseconds(wait_for_idle_ms_);
    const auto quiet = std::chrono::duration_cast<tolvane::Clock::Duration>(
        std::chrono::duration<double>(profile.server_quiet_seconds));
    for (auto idle = phone.settles_at() + quiet; idle > phone.clock().steady_now() && idle <= limit;
         idle = phone.settles_at() + quiet)
        turn.wait_until(idle);
    if (phone.settles_at() + quiet > phone.clock().steady_now())
        turn.wait_until(limit);
    auto window = phone.look();
    const double kb = static_cast<double>(to_source_xml(*window, 720, 1280).size()) / 1024.0;
    turn.wait(profile.source_base_seconds + profile.source_seconds_per_kb * kb);
    return window;
}

const UiNode* Uia2Server::resolve(const std::string& element, std::shared_ptr<const UiNode>& window)
{
    auto it = elements_.find(element);
    if (it == elements_.end())
        return nullptr;
    window = device_.phone().look();
    const UiNode* n = node_at(*window, it->second.path);
    if (!n || n->cls != it->second.cls || n->id != it->second.id)
        return nullptr;
    return n;
}

std::string Uia2Server::remember(const FoundNode& found)
{
    const std::string id = "00000000-0000-0" + std::to_string(100 + next_element_ % 900) + "-ffff-"
        + std::to_string(1000000000000LL + next_element_);
    ++next_element_;
    elements_[id] = { found.path, found.node->cls, found.node->id };
    return id;
}

HttpResponse Uia2Server::find(Call& call, const std::string& context, bool many)
{
    const std::string strategy = call.body.value("strategy", call.body.value("using", std::string {}));
    const std::string selector = call.body.value("selector", call.body.value("value", std::string {}));
    if (strategy.empty())
        return error(400, "invalid argument", "'strategy' is mandatory");
    std::vector<int> context_path;
    if (!context.empty()) {
        auto it = elements_.find(context);
        if (it == elements_.end())
            return stale(context);
        context_path = it->second.path;
    }
    HttpResponse failed;
    const auto window = look(call.turn, failed);
    if (!window)
        return failed;
    const auto found = find_nodes(*window, strategy, selector, context_path, device_.phone().current_package());
    auto reference = [&](const FoundNode& f) {
        const std::string id = remember(f);
        return nlohmann::json { { "ELEMENT", id }, { element_key, id } };
    };
    if (many) {
        nlohmann::json list = nlohmann::json::array();
        for (const FoundNode& f : found)
            list.push_back(reference(f));
        return ok(list);
    }
    if (found.empty())
        return no_such_element();
    return ok(reference(found.front()));
}

HttpResponse Uia2Server::send_keys(Call& call, const UiNode& field)
{
    Phone& phone = device_.phone();
    std::string text = text_of(call.body);
    const std::string as_given = text;
    const bool replace = call.body.value("replace", false);
    const bool enter = text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0;
    if (enter)
        text.erase(text.size() - 2);
    const Rect b = field.bounds;
    const int max_length = field.max_length;
    if (!replace && !field.text.empty()) {
        // Appended: the field is cleared and set to its text and the new one; what still
        // shows after clearing is a hint, not text.
        const std::string current = field.text;
        phone.set_field_text(b.cx(), b.cy(), "");
        const auto after_clear = phone.look();
        const UiNode* again = field_at(*after_clear, b.cx(), b.cy());
        text = (again && !again->text.empty() ? std::string {} : current) + text;
    }
    // Below Android 7 the server cuts the text at the field's maximum length.
    if (device_.sdk() < 24 && max_length > 0)
        text = cut_to_utf16(text, max_length);
    call.turn.wait(phone.profile().server_action_seconds);
    if (!phone.set_field_text(b.cx(), b.cy(), text))
        return error(500, "invalid element state",
            "Cannot set the element to '" + as_given + "'. Did you interact with the correct element?");
    if (enter)
        phone.press_key(66);
    return ok(nullptr);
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

HttpResponse Uia2Server::source(Call& call)
{
    HttpResponse failed;
    const auto window = look(call.turn, failed);
    if (!window)
        return failed;
    return ok(to_source_xml(*window, device_.phone().options().width, device_.phone().options().height));
}

HttpResponse Uia2Server::element_text(Call& call)
{
    return on_element(call, [&](const UiNode& n) { return ok(n.text); });
}

HttpResponse Uia2Server::element_name(Call& call)
{
    return on_element(call, [&](const UiNode& n) { return ok(n.cls); });
}

HttpResponse Uia2Server::element_attribute(Call& call)
{
    return on_element(call, [&](const UiNode& n) {
        const auto value = node_attribute(n, call.param("name"));
        return ok(value ? nlohmann::json(*value) : nlohmann::json(nullptr));
    });
}

HttpResponse Uia2Server::element_rect(Call& call)
{
    return on_element(call, [&](const UiNode& n) {
        const Rect& b = n.bounds;
        return ok({ { "x", b.x1 }, { "y", b.y1 }, { "width", b.x2 - b.x1 }, { "height", b.y2 - b.y1 } });
    });
}

HttpResponse Uia2Server::element_displayed(Call& call)
{
    return on_element(call, [&](const UiNode&) { return ok(true); });
}

HttpResponse Uia2Server::element_enabled(Call& call)
{
    return on_element(call, [&](const UiNode& n) { return ok(n.enabled); });
}

HttpResponse Uia2Server::element_selected(Call& call)
{
    return on_element(call, [&](const UiNode& n) { return ok(n.selected); });
}

HttpResponse Uia2Server::element_click(Call& call)
{
    return on_element(call, [&](const UiNode& n) {
        const Rect b = n.bounds;
        call.turn.wait(device_.phone().profile().server_action_seconds);
        device_.phone().tap(b.cx(), b.cy());
        return ok(nullptr);
    });
}

HttpResponse Uia2Server::element_clear(Call& call)
{
    return on_element(call, [&](const UiNode& n) {
        const Rect b = n.bounds;
        if (n.cls != "android.widget.EditText" || !device_.phone().set_field_text(b.cx(), b.cy(), ""))
            return error(
                500, "invalid element state", "Cannot clear the element. Did you interact with the correct element?");
        return ok(nullptr);
    });
}

HttpResponse Uia2Server::element_value(Call& call)
{
    return on_element(call, [&](const UiNode& n) {
        if (n.cls != "android.widget.EditText")
            return error(500, "invalid element state",
                "Cannot set the element to '" + text_of(call.body) + "'. Did you interact with the correct element?");
        return send_keys(call, n);
    });
}

// Keys without an element go to the focused one; none focused: no such element.
HttpResponse Uia2Server::keys(Call& call)
{
    text_of(call.body);
    const auto focused = device_.phone().focused_field();
    if (!focused)
        return no_such_element();
    UiNode field;
    field.cls = "android.widget.EditText";
    field.bounds = focused->bounds;
    field.text = focused->text;
    field.max_length = focused->max_length;
    return send_keys(call, field);
}

HttpResponse Uia2Server::gesture_click(Call& call)
{
    const nlohmann::json& body = call.body;
    int x = 0, y = 0;
    if (body.contains("origin")) {
        const nlohmann::json& o = body["origin"];
        const std::string id = o.value("ELEMENT", o.value(element_key, std::string {}));
        std::shared_ptr<const UiNode> window;
        const UiNode* n = resolve(id, window);
        if (!n)
            return stale(id);
        x = body.contains("offset") ? n->bounds.x1 : n->bounds.cx();
        y = body.contains("offset") ? n->bounds.y1 : n->bounds.cy();
    }
    if (body.contains("offset")) {
        x += static_cast<int>(std::lround(body["offset"].at("x").get<double>()));
        y += static_cast<int>(std::lround(body["offset"].at("y").get<double>()));
    }
    call.turn.wait(device_.phone().profile().server_action_seconds);
    device_.phone().tap(x, y);
    return ok(nullptr);
}

HttpResponse Uia2Server::drag(Call& call)
{
    const nlohmann::json& body = call.body;
    double x1, y1, x2, y2, ms;
    if (body.contains("start")) {
        x1 = body["start"].at("x").get<double>();
        y1 = body["start"].at("y").get<double>();
        x2 = body["end"].at("x").get<double>();
        y2 = body["end"].at("y").get<double>();
        const double speed = body.value("speed", 2500.0);
        ms = speed > 0 ? std::hypot(x2 - x1, y2 - y1) / speed * 1000.0 : 500;
    } else {
        x1 = body.at("startX").get<double>();
        y1 = body.at("startY").get<double>();
        x2 = body.at("endX").get<double>();
        y2 = body.at("endY").get<double>();
        ms = body.value("steps", 100) * 5.0;
    }
    device_.phone().swipe(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)),
        static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)), static_cast<int>(ms));
    call.turn.wait(ms / 1000.0);
    return ok(nullptr);
}

// W3C actions of a pointer: a down-move-up is a swipe of that duration, a down-up a tap.
HttpResponse Uia2Server::actions(Call& call)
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
                elapsed += a.value("duration", 0.0);
            } else if (type == "pause") {
                elapsed += a.value("duration", 0.0);
            } else if (type == "pointerDown") {
                down = true;
                down_x = x;
                down_y = y;
                pressed_at = elapsed;
            } else if (type == "pointerUp" && down) {
                down = false;
                device_.phone().swipe(static_cast<int>(std::lround(down_x)), static_cast<int>(std::lround(down_y)),
                    static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                    static_cast<int>(elapsed - pressed_at));
            }
        }
        call.turn.wait(elapsed / 1000.0);
    }
    return ok(nullptr);
}

HttpResponse Uia2Server::press_keycode(Call& call)
{
    if (!call.body.contains("keycode") || !call.body["keycode"].is_number_integer())
        return error(400, "invalid argument", "'keycode' is mandatory");
    call.turn.wait(device_.phone().profile().server_action_seconds);
    device_.phone().press_key(call.body["keycode"].get<int>());
    return ok(nullptr);
}

HttpResponse Uia2Server::back(Call& call)
{
    call.turn.wait(device_.phone().profile().server_action_seconds);
    device_.phone().press_key(4);
    return ok(nullptr);
}

HttpResponse Uia2Server::window_size(Call&)
{
    const PhoneOptions& o = device_.phone().options();
    return ok({ { "width", o.width }, { "height", o.height } });
}

HttpResponse Uia2Server::device_info(Call&)
{
    const PhoneOptions& o = device_.phone().options();
    return ok({ { "androidId", "8b3c1f0e2d4a5b6c" }, { "manufacturer", device_.property("ro.product.manufacturer") },
        { "model", device_.property("ro.product.model") }, { "brand", device_.property("ro.product.brand") },
        { "apiVersion", device_.property("ro.build.version.sdk") },
        { "platformVersion", device_.property("ro.build.version.release") }, { "carrierName", "" },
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

HttpResponse Uia2Server::timeouts(Call&)
{
    return ok(nullptr);
}

} // namespace phonesim
