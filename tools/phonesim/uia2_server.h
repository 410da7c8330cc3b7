#pragma once
// Appium's UiAutomator2 server as it answers on device port 6790: a table of routes, one
// handler each, to be read against the server's own handlers (FindElement, Source,
// SendKeysToElement, Click, W3CActions, ...). Elements are references to nodes by their
// path: one whose node is gone from the window answers "stale element reference". Looks
// wait for a quiet screen as the server does, and actions take their time, on the phone's
// clock (coroutines on the scheduler).
#include "http.h"
#include "scheduler.h"
#include "uia2_find.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace phonesim {

class Device;

class Uia2Server {
public:
    explicit Uia2Server(Device& device);
    Task<HttpResponse> handle(HttpRequest request);
    // The server's process died: sessions, elements and settings are gone.
    void reset();

    // One request on its way through a handler.
    struct Call {
        const nlohmann::json& body;
        std::map<std::string, std::string> params; // ":id" -> value
        std::string last; // the path's last part ("text", "rect", ...)
        const std::string& param(const std::string& name) const { return params.at(name); }
    };
    struct Route {
        const char* method;
        const char* path; // "/session/:session/element/:id/click"
        // Answers at once; or, for one that looks or acts and so takes time, run_async.
        HttpResponse (Uia2Server::*run)(Call&);
        Task<HttpResponse> (Uia2Server::*run_async)(Call&) = nullptr;
    };

private:
    struct ElementRef {
        std::vector<int> path; // child indexes from the window's root
        std::string cls;
        std::string id;
    };

    HttpResponse ok(const nlohmann::json& value) const;
    HttpResponse error(int status, const std::string& error, const std::string& message) const;
    HttpResponse no_such_element() const;
    HttpResponse stale(const std::string& element) const;
    Task<HttpResponse> dispatch(const HttpRequest& request, const nlohmann::json& body);
    // A wait on the phone's clock; the time a click, key or text takes inside the server.
    Scheduler::Wait wait(double seconds);
    Scheduler::Wait act();

    // A look as the server takes one: wait for a quiet screen, then walk the window.
    // Nothing (and `failed` set) when the root node never came.
    Task<std::shared_ptr<const UiNode>> look(HttpResponse& failed);
    // The node of an element in a look taken now, or null when it is gone.
    const UiNode* resolve(const std::string& element, std::shared_ptr<const UiNode>& window);
    std::string remember(const FoundNode& found);
    Task<HttpResponse> find(Call& call, std::string context, bool many);
    // SendKeysToElement: set the field's text (appended unless "replace"), cut at its
    // maximum length below Android 7, Enter after a text that ends in "\n".
    Task<HttpResponse> send_keys(Call& call, Rect bounds, std::string current, int max_length);

    // --- handlers ---
    HttpResponse status(Call&);
    HttpResponse new_session(Call&);
    HttpResponse delete_session(Call&);
    Task<HttpResponse> source(Call&);
    Task<HttpResponse> find_element(Call& c) { return find(c, {}, false); }
    Task<HttpResponse> find_elements(Call& c) { return find(c, {}, true); }
    Task<HttpResponse> find_child(Call& c) { return find(c, c.param("id"), false); }
    Task<HttpResponse> find_children(Call& c) { return find(c, c.param("id"), true); }
    HttpResponse element_get(Call&);
    HttpResponse element_attribute(Call&);
    Task<HttpResponse> element_click(Call&);
    HttpResponse element_clear(Call&);
    Task<HttpResponse> element_value(Call&);
    Task<HttpResponse> keys(Call&);
    Task<HttpResponse> gesture_click(Call&);
    Task<HttpResponse> drag(Call&);
    Task<HttpResponse> actions(Call&);
    Task<HttpResponse> press_keycode(Call&);
    Task<HttpResponse> back(Call&);
    HttpResponse window_size(Call&);
    HttpResponse device_info(Call&);
    HttpResponse current_package(Call&);
    HttpResponse current_activity(Call&);
    HttpResponse activate_app(Call&);
    HttpResponse get_settings(Call&);
    HttpResponse update_settings(Call&);
    HttpResponse timeouts(Call&) { return ok(nullptr); }

    static const std::vector<Route> routes;

    Device& device_;
    std::string session_;
    long next_session_ = 1;
    long next_element_ = 1;
    std::map<std::string, ElementRef> elements_;
    int wait_for_idle_ms_ = 10000;
};

} // namespace phonesim
