#pragma once
// Appium's UiAutomator2 server as it answers on device port 6790: a table of routes, one
// handler each, to be read against the server's own handlers (FindElement, Source,
// SendKeysToElement, Click, W3CActions, ...). Elements are references to nodes by their
// path: one whose node is gone from the window answers "stale element reference".
// Looks wait for a quiet screen as the server does; the caller holds the turn (device.h).
#include "http.h"
#include "uia2_find.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace phonesim {

class Device;
class Turn;

class Uia2Server {
public:
    explicit Uia2Server(Device& device);
    HttpResponse handle(Turn& turn, const HttpRequest& request);
    // The server's process died: sessions, elements and settings are gone.
    void reset();

    // One request on its way through a handler.
    struct Call {
        Turn& turn;
        const nlohmann::json& body;
        std::map<std::string, std::string> params; // ":id" -> value
        const std::string& param(const std::string& name) const { return params.at(name); }
    };
    using Handler = HttpResponse (Uia2Server::*)(Call&);
    struct Route {
        const char* method;
        const char* path; // "/session/:session/element/:id/click"
        Handler handler;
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

    // A look as the server takes one: wait for a quiet screen, then walk the window.
    // Nothing (and `failed` set) when the root node never came.
    std::shared_ptr<const UiNode> look(Turn& turn, HttpResponse& failed);
    // The node of an element in a look taken now, or null when it is gone.
    const UiNode* resolve(const std::string& element, std::shared_ptr<const UiNode>& window);
    // Runs `fn` on the node of the call's element; "stale element reference" when it is gone.
    template <typename Fn> HttpResponse on_element(Call& call, Fn fn)
    {
        std::shared_ptr<const UiNode> window;
        const UiNode* n = resolve(call.param("id"), window);
        return n ? fn(*n) : stale(call.param("id"));
    }
    std::string remember(const FoundNode& found);
    HttpResponse find(Call& call, const std::string& context, bool many);
    // SendKeysToElement: set the field's text (appended unless "replace"), cut at its
    // maximum length below Android 7, Enter after a text that ends in "\n".
    HttpResponse send_keys(Call& call, const UiNode& field);

    // --- handlers ---
    HttpResponse status(Call&);
    HttpResponse new_session(Call&);
    HttpResponse delete_session(Call&);
    HttpResponse source(Call&);
    HttpResponse find_element(Call& c) { return find(c, {}, false); }
    HttpResponse find_elements(Call& c) { return find(c, {}, true); }
    HttpResponse find_child(Call& c) { return find(c, c.param("id"), false); }
    HttpResponse find_children(Call& c) { return find(c, c.param("id"), true); }
    HttpResponse element_text(Call&);
    HttpResponse element_name(Call&);
    HttpResponse element_attribute(Call&);
    HttpResponse element_rect(Call&);
    HttpResponse element_displayed(Call&);
    HttpResponse element_enabled(Call&);
    HttpResponse element_selected(Call&);
    HttpResponse element_click(Call&);
    HttpResponse element_clear(Call&);
    HttpResponse element_value(Call&);
    HttpResponse keys(Call&);
    HttpResponse gesture_click(Call&);
    HttpResponse drag(Call&);
    HttpResponse actions(Call&);
    HttpResponse press_keycode(Call&);
    HttpResponse back(Call&);
    HttpResponse window_size(Call&);
    HttpResponse device_info(Call&);
    HttpResponse current_package(Call&);
    HttpResponse current_activity(Call&);
    HttpResponse activate_app(Call&);
    HttpResponse get_settings(Call&);
    HttpResponse update_settings(Call&);
    HttpResponse timeouts(Call&);

    static const std::vector<Route> routes;

    Device& device_;
    std::string session_;
    long next_session_ = 1;
    long next_element_ = 1;
    std::map<std::string, ElementRef> elements_;
    int wait_for_idle_ms_ = 10000;
};

} // namespace phonesim
