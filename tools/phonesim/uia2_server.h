#pragma once
// Appium's UiAutomator2 server as it answers on device port 6790: sessions, page source,
// element finding (xpath, id, accessibility id, class name, -android uiautomator),
// element reads and actions, gestures, keys, device facts. Elements are references to
// live nodes: one that is gone from the screen answers "stale element reference".
// Thread-safe; reset() forgets sessions and elements (the server's process died).
#include "http.h"
#include "ui_node.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

class Device;

class Uia2Server {
public:
    explicit Uia2Server(Device& device);
    HttpResponse handle(const HttpRequest& request);
    // The answer given at once on the caller's thread, or nothing when the request could
    // take a while: anything but a GET (actions change the screen, gestures last), a delay
    // or a time-out fault switched on, or another request being answered.
    std::optional<HttpResponse> handle_at_once(const HttpRequest& request);
    void reset();

private:
    struct ElementRef {
        std::vector<int> path; // child indexes from the window's root
        std::string cls;
        std::string id;
    };
    struct Found {
        const UiNode* node;
        std::vector<int> path;
    };

    // Answers under the server's lock.
    HttpResponse answer(const HttpRequest& request);
    HttpResponse route(const std::string& method, const std::vector<std::string>& parts, const nlohmann::json& body);
    HttpResponse find(const nlohmann::json& body, const std::string& context, bool many);
    std::vector<Found> search(
        const UiNode& root, const std::string& strategy, const std::string& selector, const std::vector<int>& context);
    std::string remember(const Found& f);
    // The live node of an element, or null when it is gone.
    const UiNode* resolve(const std::string& element_id, std::shared_ptr<const UiNode>& window);
    HttpResponse element_action(
        const std::string& element_id, const std::string& what, const nlohmann::json& body, const std::string& method);
    HttpResponse ok(const nlohmann::json& value) const;
    HttpResponse error(int status, const std::string& error, const std::string& message) const;
    bool root_times_out(HttpResponse& response);

    Device& device_;
    std::mutex mutex_;
    std::string session_;
    long next_session_ = 1;
    long next_element_ = 1;
    std::map<std::string, ElementRef> elements_;
    int wait_for_idle_ms_ = 10000;
    // The words of the page source answer before the page, for the session they name.
    std::string source_session_;
    std::shared_ptr<const std::string> source_head_;
};

} // namespace phonesim
