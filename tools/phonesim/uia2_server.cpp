#include "uia2_server.h"

#include "device.h"

#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <unordered_map>

namespace phonesim {

namespace {

constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";

std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    std::string p = path.substr(0, path.find('?'));
    std::stringstream ss(p);
    std::string part;
    while (std::getline(ss, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    // Older clients put the server's base path in front.
    if (parts.size() >= 2 && parts[0] == "wd" && parts[1] == "hub")
        parts.erase(parts.begin(), parts.begin() + 2);
    return parts;
}

const UiNode* at_path(const UiNode& root, const std::vector<int>& path)
{
    const UiNode* n = &root;
    for (int i : path) {
        if (i < 0 || static_cast<std::size_t>(i) >= n->children.size())
            return nullptr;
        auto it = n->children.begin();
        std::advance(it, i);
        n = &*it;
    }
    return n;
}

void walk(
    const UiNode& n, std::vector<int>& path, const std::function<void(const UiNode&, const std::vector<int>&)>& fn)
{
    fn(n, path);
    int i = 0;
    for (const UiNode& c : n.children) {
        path.push_back(i++);
        walk(c, path, fn);
        path.pop_back();
    }
}

std::string bounds_text(const Rect& r)
{
    std::string out = "[";
    out += std::to_string(r.x1);
    out += ',';
    out += std::to_string(r.y1);
    out += "][";
    out += std::to_string(r.x2);
    out += ',';
    out += std::to_string(r.y2);
    out += ']';
    return out;
}

bool matches(std::string_view text, const std::string& pattern)
{
    return std::regex_match(text.begin(), text.end(), std::regex(pattern));
}

void append_pugi(pugi::xml_node parent, const UiNode& n, int index, std::vector<int>& path,
    std::unordered_map<pugi::xml_node_struct*, std::vector<int>>& paths)
{
    pugi::xml_node e = parent.append_child(element_name_of(n.cls).c_str());
    paths[e.internal_object()] = path;
    e.append_attribute("index") = index;
    e.append_attribute("package").set_value(n.pkg.data(), n.pkg.size());
    e.append_attribute("class").set_value(n.cls.data(), n.cls.size());
    e.append_attribute("text") = n.text.c_str();
    e.append_attribute("resource-id").set_value(n.id.data(), n.id.size());
    e.append_attribute("content-desc") = n.desc.c_str();
    e.append_attribute("checkable") = n.checkable ? "true" : "false";
    e.append_attribute("checked") = n.checked ? "true" : "false";
    e.append_attribute("clickable") = n.clickable ? "true" : "false";
    e.append_attribute("enabled") = n.enabled ? "true" : "false";
    e.append_attribute("focusable") = n.focusable ? "true" : "false";
    e.append_attribute("focused") = n.focused ? "true" : "false";
    e.append_attribute("scrollable") = n.scrollable ? "true" : "false";
    e.append_attribute("long-clickable") = n.long_clickable ? "true" : "false";
    e.append_attribute("password") = n.password ? "true" : "false";
    e.append_attribute("selected") = n.selected ? "true" : "false";
    e.append_attribute("bounds") = bounds_text(n.bounds).c_str();
    e.append_attribute("displayed") = "true";
    int i = 0;
    for (const UiNode& c : n.children) {
        path.push_back(i);
        append_pugi(e, c, i, path, paths);
        path.pop_back();
        ++i;
    }
}

std::string attribute_of(const UiNode& n, const std::string& name)
{
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    if (name == "text" || name == "name")
        return n.text;
    if (name == "resource-id" || name == "resourceId")
        return std::string(n.id);
    if (name == "content-desc" || name == "contentDescription")
        return n.desc;
    if (name == "class" || name == "className")
        return std::string(n.cls);
    if (name == "package")
        return std::string(n.pkg);
    if (name == "bounds")
        return bounds_text(n.bounds);
    if (name == "clickable")
        return b(n.clickable);
    if (name == "checkable")
        return b(n.checkable);
    if (name == "checked")
        return b(n.checked);
    if (name == "enabled")
        return b(n.enabled);
    if (name == "focusable")
        return b(n.focusable);
    if (name == "focused")
        return b(n.focused);
    if (name == "scrollable")
        return b(n.scrollable);
    if (name == "long-clickable" || name == "longClickable")
        return b(n.long_clickable);
    if (name == "password")
        return b(n.password);
    if (name == "selected")
        return b(n.selected);
    if (name == "displayed")
        return "true";
    return "\x01"; // no such attribute
}

// One condition of a UiSelector chain.
struct SelectorCall {
    std::string method;
    std::string arg;
};

// Parses "new UiSelector().resourceId(\"x\").instance(1)"; false when it cannot.
bool parse_ui_selector(const std::string& text, std::vector<SelectorCall>& calls)
{
    std::size_t p = text.find("UiSelector()");
    if (p == std::string::npos)
        return false;
    p += 12;
    while (p < text.size()) {
        while (p < text.size() && (text[p] == ' ' || text[p] == ';'))
            ++p;
        if (p >= text.size())
            break;
        if (text[p] != '.')
            return false;
        const std::size_t open = text.find('(', p);
        if (open == std::string::npos)
            return false;
        SelectorCall call { text.substr(p + 1, open - p - 1), {} };
        std::size_t q = open + 1;
        if (q < text.size() && text[q] == '"') {
            ++q;
            while (q < text.size() && text[q] != '"') {
                if (text[q] == '\\' && q + 1 < text.size())
                    ++q;
                call.arg += text[q++];
            }
            if (q >= text.size())
                return false;
            ++q;
        } else {
            while (q < text.size() && text[q] != ')')
                call.arg += text[q++];
        }
        if (q >= text.size() || text[q] != ')')
            return false;
        calls.push_back(call);
        p = q + 1;
    }
    return !calls.empty();
}

bool selector_matches(const UiNode& n, int index, const std::vector<SelectorCall>& calls)
{
    for (const SelectorCall& c : calls) {
        const std::string& m = c.method;
        const bool flag = c.arg == "true";
        bool good = true;
        if (m == "text")
            good = n.text == c.arg;
        else if (m == "textContains")
            good = n.text.find(c.arg) != std::string::npos;
        else if (m == "textStartsWith")
            good = n.text.rfind(c.arg, 0) == 0;
        else if (m == "textMatches")
            good = matches(n.text, c.arg);
        else if (m == "description")
            good = n.desc == c.arg;
        else if (m == "descriptionContains")
            good = n.desc.find(c.arg) != std::string::npos;
        else if (m == "descriptionStartsWith")
            good = n.desc.rfind(c.arg, 0) == 0;
        else if (m == "descriptionMatches")
            good = matches(n.desc, c.arg);
        else if (m == "resourceId")
            good = n.id == c.arg;
        else if (m == "resourceIdMatches")
            good = matches(n.id, c.arg);
        else if (m == "className")
            good = n.cls == c.arg;
        else if (m == "classNameMatches")
            good = matches(n.cls, c.arg);
        else if (m == "packageName")
            good = n.pkg == c.arg;
        else if (m == "clickable")
            good = n.clickable == flag;
        else if (m == "enabled")
            good = n.enabled == flag;
        else if (m == "checked")
            good = n.checked == flag;
        else if (m == "checkable")
            good = n.checkable == flag;
        else if (m == "selected")
            good = n.selected == flag;
        else if (m == "focused")
            good = n.focused == flag;
        else if (m == "focusable")
            good = n.focusable == flag;
        else if (m == "scrollable")
            good = n.scrollable == flag;
        else if (m == "longClickable")
            good = n.long_clickable == flag;
        else if (m == "index")
            good = index == std::atoi(c.arg.c_str());
        else if (m == "instance")
            good = true; // applied to the list of matches
        else
            throw std::invalid_argument("UiSelector has no method " + m);
        if (!good)
            return false;
    }
    return true;
}

} // namespace

Uia2Server::Uia2Server(Device& device)
    : device_(device)
{
}

void Uia2Server::reset()
{
    std::lock_guard lock(mutex_);
    session_.clear();
    elements_.clear();
    wait_for_idle_ms_ = 10000;
}

HttpResponse Uia2Server::ok(const nlohmann::json& value) const
{
    nlohmann::json j { { "sessionId", session_.empty() ? nlohmann::json("None") : nlohmann::json(session_) },
        { "value", value } };
    return { 200, j.dump(), "application/json; charset=utf-8", {} };
}

HttpResponse Uia2Server::error(int status, const std::string& err, const std::string& message) const
{
    nlohmann::json j { { "sessionId", session_.empty() ? nlohmann::json(nullptr) : nlohmann::json(session_) },
        { "value",
            { { "error", err }, { "message", message },
                { "stacktrace",
                    "io.appium.uiautomator2.common.exceptions: " + message
                        + "\n\tat "
                          "io.appium.uiautomator2.server.AppiumServlet.handleRequest(AppiumServlet.java:269)" } } } };
    return { status, j.dump(), "application/json; charset=utf-8", {} };
}

HttpResponse Uia2Server::handle(const HttpRequest& request)
{
    const int delay = device_.phone().faults().delay_ms;
    if (delay > 0)
        device_.phone().clock().sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard lock(mutex_);
    return answer(request);
}

std::optional<HttpResponse> Uia2Server::handle_at_once(const HttpRequest& request)
{
    if (request.method != "GET")
        return std::nullopt;
    const Faults faults = device_.phone().faults();
    if (faults.delay_ms > 0 || faults.source_timeouts > 0)
        return std::nullopt;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    return answer(request);
}

HttpResponse Uia2Server::answer(const HttpRequest& request)
{
    nlohmann::json body = nlohmann::json::object();
    if (!request.body.empty()) {
        body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return error(400, "invalid argument", "The request body is not a JSON object");
    }
    try {
        return route(request.method, split_path(request.path), body);
    } catch (const nlohmann::json::exception& e) {
        return error(400, "invalid argument", std::string("Bad parameters: ") + e.what());
    } catch (const std::invalid_argument& e) {
        return error(400, "invalid argument", e.what());
    } catch (const std::regex_error& e) {
        return error(400, "invalid selector", e.what());
    }
}

bool Uia2Server::root_times_out(HttpResponse& response)
{
    const bool busy = device_.phone().with_faults([](Faults& f) {
        if (f.source_timeouts <= 0)
            return false;
        --f.source_timeouts;
        return true;
    });
    if (!busy)
        return false;
    device_.phone().clock().sleep_for(std::chrono::milliseconds(wait_for_idle_ms_));
    response = error(500, "unknown error",
        "Timed out after " + std::to_string(wait_for_idle_ms_)
            + " milliseconds waiting for root AccessibilityNodeInfo");
    return true;
}

HttpResponse Uia2Server::route(
    const std::string& method, const std::vector<std::string>& parts, const nlohmann::json& body)
{
    Phone& phone = device_.phone();
    if (parts.size() == 1 && parts[0] == "status" && method == "GET")
        return ok({ { "ready", true }, { "message", "UiAutomator2 Server is ready to accept commands" } });
    if (parts.size() == 1 && parts[0] == "session" && method == "POST") {
        session_ = "3f5c1d2e-" + std::to_string(next_session_++) + "-4b7a-9c21-phonesim";
        elements_.clear();
        return ok(
            { { "sessionId", session_ }, { "capabilities", body.value("capabilities", nlohmann::json::object()) } });
    }
    if (parts.empty() || parts[0] != "session" || parts.size() < 2)
        return error(404, "unknown command",
            "The requested resource could not be found, or a request was received "
            "using an HTTP method that is not supported by the mapped resource");
    if (parts[1] != session_)
        return error(404, "invalid session id", "A session is either terminated or not started");
    const std::string sub = parts.size() > 2 ? parts[2] : "";
    const std::string rest = [&] {
        std::string r;
        for (std::size_t i = 2; i < parts.size(); ++i)
            r += (i > 2 ? "/" : "") + parts[i];
        return r;
    }();
    if (parts.size() == 2 && method == "DELETE") {
        session_.clear();
        elements_.clear();
        return ok(nullptr);
    }
    if (rest == "source" && method == "GET") {
        HttpResponse r;
        if (root_times_out(r))
            return r;
        // The page is tens of kB, made by the phone as JSON string text and shared while the
        // screen stays the same; it goes out between the words of the answer as it is.
        if (session_ != source_session_) {
            source_session_ = session_;
            source_head_ = std::make_shared<const std::string>("{\"sessionId\":\"" + session_ + "\",\"value\":\"");
        }
        static const auto tail = std::make_shared<const std::string>("\"}");
        r.shared_body = { source_head_, phone.source_json_shared(), tail };
        return r;
    }
    if ((rest == "element" || rest == "elements") && method == "POST")
        return find(body, body.value("context", std::string {}), rest == "elements");
    if (sub == "element" && parts.size() >= 5) {
        const std::string& id = parts[3];
        const std::string what = parts[4];
        if ((what == "element" || what == "elements") && method == "POST")
            return find(body, id, what == "elements");
        std::string full = what;
        for (std::size_t i = 5; i < parts.size(); ++i)
            full += "/" + parts[i];
        return element_action(id, full, body, method);
    }
    if ((rest == "window/current/size" || rest == "window/size" || rest == "window/rect") && method == "GET")
        return ok({ { "width", phone.options().width }, { "height", phone.options().height }, { "x", 0 }, { "y", 0 } });
    if (rest == "appium/device/info" && method == "GET") {
        return ok({ { "androidId", "a1b2c3d4e5f60718" },
            { "manufacturer", device_.property("ro.product.manufacturer") },
            { "model", device_.property("ro.product.model") }, { "brand", device_.property("ro.product.brand") },
            { "apiVersion", device_.property("ro.build.version.sdk") },
            { "platformVersion", device_.property("ro.build.version.release") }, { "carrierName", "" },
            { "realDisplaySize", std::to_string(phone.options().width) + "x" + std::to_string(phone.options().height) },
            { "displayDensity", 240 }, { "networks", nlohmann::json::array() }, { "locale", "zh_CN" },
            { "timeZone", "Asia/Shanghai" } });
    }
    if (rest == "appium/device/current_package" && method == "GET")
        return ok(phone.current_package());
    if (rest == "appium/device/current_activity" && method == "GET") {
        const std::string act = phone.current_activity();
        return ok(act.substr(act.find('/') + 1));
    }
    if ((rest == "appium/device/press_keycode" || rest == "appium/device/long_press_keycode") && method == "POST") {
        if (!body.contains("keycode") || !body["keycode"].is_number_integer())
            return error(400, "invalid argument", "'keycode' is mandatory");
        phone.press_key(body["keycode"].get<int>());
        return ok(nullptr);
    }
    if (rest == "back" && method == "POST") {
        phone.press_key(4);
        return ok(nullptr);
    }
    if (rest == "appium/device/activate_app" && method == "POST") {
        const std::string app = body.value("appId", body.value("bundleId", std::string {}));
        if (!device_.installed(app) || !phone.start_app(app))
            return error(500, "unknown error", "Cannot activate '" + app + "': no launchable activity");
        return ok(nullptr);
    }
    if (rest == "appium/settings") {
        if (method == "POST") {
            const nlohmann::json s = body.value("settings", nlohmann::json::object());
            if (s.contains("waitForIdleTimeout") && s["waitForIdleTimeout"].is_number())
                wait_for_idle_ms_ = std::max(0, s["waitForIdleTimeout"].get<int>());
            return ok(nullptr);
        }
        return ok({ { "waitForIdleTimeout", wait_for_idle_ms_ }, { "ignoreUnimportantViews", false } });
    }
    if (rest == "timeouts" && method == "POST")
        return ok(nullptr);
    if (rest == "keys" && method == "POST") {
        std::string text;
        if (body.contains("text") && body["text"].is_string())
            text = body["text"].get<std::string>();
        else if (body.contains("value") && body["value"].is_array())
            for (const auto& v : body["value"])
                text += v.get<std::string>();
        else
            return error(400, "invalid argument", "'text' is mandatory");
        if (body.value("replace", false))
            phone.clear_focused_field();
        if (!phone.type_text(text))
            return error(500, "unknown error", "Cannot find a focused element to send keys to");
        return ok(nullptr);
    }
    if (rest == "appium/gestures/click" && method == "POST") {
        int x = 0, y = 0;
        if (body.contains("origin")) {
            const nlohmann::json& o = body["origin"];
            const std::string id = o.value("ELEMENT", o.value(element_key, std::string {}));
            std::shared_ptr<const UiNode> win;
            const UiNode* n = resolve(id, win);
            if (!n)
                return error(404, "stale element reference", "The element '" + id + "' does not exist in DOM anymore");
            x = n->bounds.x1;
            y = n->bounds.y1;
            if (!body.contains("offset")) {
                x = n->bounds.cx();
                y = n->bounds.cy();
            }
        }
        if (body.contains("offset")) {
            x += static_cast<int>(std::lround(body["offset"].at("x").get<double>()));
            y += static_cast<int>(std::lround(body["offset"].at("y").get<double>()));
        }
        phone.tap(x, y);
        return ok(nullptr);
    }
    if ((rest == "appium/gestures/drag" || rest == "touch/drag") && method == "POST") {
        double x1, y1, x2, y2, ms = 500;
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
        phone.swipe(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)),
            static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)), static_cast<int>(ms));
        phone.clock().sleep_for(std::chrono::milliseconds(static_cast<long>(ms)));
        return ok(nullptr);
    }
    if (rest == "actions" && method == "POST") {
        for (const auto& source : body.at("actions")) {
            if (source.value("type", "") != "pointer")
                continue;
            double x = 0, y = 0, dx = 0, dy = 0, elapsed = 0, pressed_at = 0;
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
                    dx = x;
                    dy = y;
                    pressed_at = elapsed;
                } else if (type == "pointerUp" && down) {
                    down = false;
                    const double ms = elapsed - pressed_at;
                    phone.swipe(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)),
                        static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), static_cast<int>(ms));
                }
            }
            if (elapsed > 0)
                phone.clock().sleep_for(std::chrono::milliseconds(static_cast<long>(elapsed)));
        }
        return ok(nullptr);
    }
    return error(404, "unknown command",
        "The requested resource could not be found, or a request was received "
        "using an HTTP method that is not supported by the mapped resource");
}

std::vector<Uia2Server::Found> Uia2Server::search(
    const UiNode& root, const std::string& strategy, const std::string& selector, const std::vector<int>& context)
{
    std::vector<Found> out;
    const UiNode* start = at_path(root, context);
    if (!start)
        return out;
    if (strategy == "xpath") {
        pugi::xml_document doc;
        std::unordered_map<pugi::xml_node_struct*, std::vector<int>> paths;
        pugi::xml_node h = doc.append_child("hierarchy");
        std::vector<int> path;
        append_pugi(h, root, 0, path, paths);
        pugi::xml_node ctx = h;
        if (!context.empty())
            for (auto& [ptr, p] : paths)
                if (p == context)
                    ctx = pugi::xml_node(ptr);
        pugi::xpath_node_set set;
        try {
            set = ctx.select_nodes(selector.c_str());
        } catch (const pugi::xpath_exception& e) {
            throw std::invalid_argument(std::string("Unable to evaluate xpath '") + selector + "': " + e.what());
        }
        set.sort();
        for (const pugi::xpath_node& n : set) {
            auto it = paths.find(n.node().internal_object());
            if (it != paths.end())
                out.push_back({ at_path(root, it->second), it->second });
        }
        return out;
    }
    std::function<bool(const UiNode&, int)> match;
    std::vector<SelectorCall> calls;
    int instance = -1;
    if (strategy == "id") {
        std::string full = selector;
        if (full.find(":id/") == std::string::npos)
            full = device_.phone().current_package() + ":id/" + selector;
        match = [full](const UiNode& n, int) { return n.id == full; };
    } else if (strategy == "accessibility id") {
        match = [selector](const UiNode& n, int) { return n.desc == selector; };
    } else if (strategy == "class name") {
        match = [selector](const UiNode& n, int) { return n.cls == selector; };
    } else if (strategy == "-android uiautomator") {
        if (!parse_ui_selector(selector, calls))
            throw std::invalid_argument("Could not parse UiSelector argument: " + selector);
        for (const SelectorCall& c : calls)
            if (c.method == "instance")
                instance = std::atoi(c.arg.c_str());
        match = [&calls](const UiNode& n, int index) { return selector_matches(n, index, calls); };
    } else {
        throw std::invalid_argument("Locator strategy '" + strategy + "' is not supported for this session");
    }
    std::vector<int> path = context;
    // Index among siblings, for UiSelector.index().
    std::function<void(const UiNode&, int)> visit = [&](const UiNode& n, int index) {
        if (match(n, index))
            out.push_back({ &n, path });
        int i = 0;
        for (const UiNode& c : n.children) {
            path.push_back(i);
            visit(c, i);
            path.pop_back();
            ++i;
        }
    };
    visit(*start, context.empty() ? 0 : context.back());
    if (!context.empty() && !out.empty() && out.front().path == context)
        out.erase(out.begin()); // a search below an element does not find the element itself
    if (instance >= 0) {
        if (static_cast<std::size_t>(instance) < out.size())
            return { out[static_cast<std::size_t>(instance)] };
        return {};
    }
    return out;
}

std::string Uia2Server::remember(const Found& f)
{
    const std::string id = "00000000-0000-0" + std::to_string(100 + next_element_ % 900) + "-ffff-"
        + std::to_string(1000000000000LL + next_element_);
    ++next_element_;
    elements_[id] = { f.path, std::string(f.node->cls), std::string(f.node->id) };
    return id;
}

const UiNode* Uia2Server::resolve(const std::string& element_id, std::shared_ptr<const UiNode>& window)
{
    auto it = elements_.find(element_id);
    if (it == elements_.end())
        return nullptr;
    window = device_.phone().window();
    const UiNode* n = at_path(*window, it->second.path);
    if (!n || n->cls != it->second.cls || n->id != it->second.id)
        return nullptr;
    return n;
}

HttpResponse Uia2Server::find(const nlohmann::json& body, const std::string& context, bool many)
{
    const std::string strategy = body.value("strategy", body.value("using", std::string {}));
    const std::string selector = body.value("selector", body.value("value", std::string {}));
    if (strategy.empty())
        return error(400, "invalid argument", "'strategy' is mandatory");
    HttpResponse timed_out;
    if (root_times_out(timed_out))
        return timed_out;
    std::vector<int> ctx;
    if (!context.empty()) {
        auto it = elements_.find(context);
        if (it == elements_.end())
            return error(404, "stale element reference", "The element '" + context + "' does not exist in DOM anymore");
        ctx = it->second.path;
    }
    auto window = device_.phone().window();
    const std::vector<Found> found = search(*window, strategy, selector, ctx);
    auto ref = [&](const Found& f) {
        const std::string id = remember(f);
        return nlohmann::json { { "ELEMENT", id }, { element_key, id } };
    };
    if (many) {
        nlohmann::json list = nlohmann::json::array();
        for (const Found& f : found)
            list.push_back(ref(f));
        return ok(list);
    }
    if (found.empty())
        return error(
            404, "no such element", "An element could not be located on the page using the given search parameters.");
    return ok(ref(found.front()));
}

HttpResponse Uia2Server::element_action(
    const std::string& element_id, const std::string& what, const nlohmann::json& body, const std::string& method)
{
    std::shared_ptr<const UiNode> window;
    const UiNode* n = resolve(element_id, window);
    if (!n)
        return error(404, "stale element reference", "The element '" + element_id + "' does not exist in DOM anymore");
    Phone& phone = device_.phone();
    // What the actions below need of the node, which goes with the window before them.
    const Rect b = n->bounds;
    const bool editable = n->cls == "android.widget.EditText";
    const std::string old_text = n->text;
    if (what == "text" && method == "GET")
        return ok(n->text);
    if (what == "name" && method == "GET")
        return ok(std::string(n->cls));
    if (what.rfind("attribute/", 0) == 0 && method == "GET") {
        const std::string v = attribute_of(*n, what.substr(10));
        return ok(v == "\x01" ? nlohmann::json(nullptr) : nlohmann::json(v));
    }
    if ((what == "rect" || what == "location" || what == "size") && method == "GET")
        return ok({ { "x", n->bounds.x1 }, { "y", n->bounds.y1 }, { "width", n->bounds.x2 - n->bounds.x1 },
            { "height", n->bounds.y2 - n->bounds.y1 } });
    if ((what == "displayed" || what == "enabled" || what == "selected") && method == "GET")
        return ok(what == "displayed" ? true : what == "enabled" ? n->enabled : n->selected);
    window.reset(); // the actions below change the screen
    if (what == "click" && method == "POST") {
        phone.tap(b.cx(), b.cy());
        return ok(nullptr);
    }
    if ((what == "clear" || what == "value") && method == "POST") {
        if (!editable)
            return error(500, "invalid element state",
                "Cannot set the element to '" + body.value("text", std::string {})
                    + "'. Did you interact with the correct element?");
        std::string text;
        if (what == "value") {
            if (body.contains("text") && body["text"].is_string())
                text = body["text"].get<std::string>();
            else if (body.contains("value") && body["value"].is_array())
                for (const auto& v : body["value"])
                    text += v.get<std::string>();
            else
                return error(400, "invalid argument", "'text' is mandatory");
            if (!body.value("replace", true))
                text = old_text + text;
        }
        phone.set_field_text(b.cx(), b.cy(), text);
        return ok(nullptr);
    }
    return error(404, "unknown command", "The requested resource could not be found");
}

} // namespace phonesim
