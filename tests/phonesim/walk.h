#pragma once
// A scripted run of the three services against the automation server's HTTP API, using
// the ids, texts and queries the product's passes use. The same walk runs in-process
// (the server's handler called directly) and through the real adb server.
#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace phonesim::test {

// One request to the automation server; gives the answer's JSON with "status" added.
class Uia2Api {
public:
    virtual ~Uia2Api() = default;
    virtual nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body) = 0;
};

class Automation {
public:
    Automation(Uia2Api& api, tolvane::Clock& clock, double implicit_wait = 20);
    void open_session();
    // Waits up to the implicit wait; throws std::runtime_error when nothing shows.
    std::string find(const std::string& strategy, const std::string& selector);
    std::vector<std::string> find_all(const std::string& strategy, const std::string& selector);
    bool present(const std::string& strategy, const std::string& selector);
    void click(const std::string& element);
    void tap_xpath(const std::string& xpath) { click(find("xpath", xpath)); }
    std::string text(const std::string& element);
    void set_value(const std::string& element, const std::string& text);
    void swipe(double x1, double y1, double x2, double y2, double seconds);
    void press_key(int code);
    void activate(const std::string& package);
    std::string source();
    tolvane::Clock& clock() { return clock_; }
    const std::string& session() const { return session_; }

private:
    nlohmann::json ok(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
    Uia2Api& api_;
    tolvane::Clock& clock_;
    double wait_;
    std::string session_;
};

// What the walk is given to find on the phone (set up through the control channel):
// unread chats 张伟 "价格", 李娜 "资料", 王芳 "图片"; friend requests; posts.
struct WalkResult {
    int chats_answered = 0;
    int likes = 0;
};

void back_to_index(Automation& a);
int auto_reply(Automation& a);
void accept_friends(Automation& a);
int like_moments(Automation& a);
WalkResult full_walk(Automation& a);

// How many levels an XML text nests (its root counts one); 0 when it does not parse.
int xml_depth(const std::string& xml);

// Puts the walk's chats, files, requests and posts on the phone through control commands.
void stage_walk(const std::function<nlohmann::json(const nlohmann::json&)>& control);
// The report's "sent", "accepted" and "liked" after the walk: exactly that, nothing else.
nlohmann::json expected_report();

} // namespace phonesim::test
