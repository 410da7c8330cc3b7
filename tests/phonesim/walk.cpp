#include "walk.h"

#include <algorithm>
#include <pugixml.hpp>

#include <functional>
#include <stdexcept>

namespace phonesim::test {

namespace {
const std::string mm = "com.tencent.mm:id/";
constexpr int W = 720, H = 1280;
} // namespace

Automation::Automation(Uia2Api& api, tolvane::Clock& clock, double implicit_wait)
    : api_(api)
    , clock_(clock)
    , wait_(implicit_wait)
{
}

nlohmann::json Automation::ok(const std::string& method, const std::string& path, const nlohmann::json& body)
{
    nlohmann::json r = api_.call(method, path, body);
    if (r.value("status", 0) != 200)
        throw std::runtime_error(method + " " + path + ": " + r.dump());
    return r["value"];
}

void Automation::open_session()
{
    const nlohmann::json r = api_.call("POST", "/session",
        { { "capabilities",
            { { "firstMatch", { nlohmann::json::object() } }, { "alwaysMatch", nlohmann::json::object() } } } });
    session_ = r.at("sessionId").get<std::string>();
    ok("POST", "/session/" + session_ + "/appium/settings", { { "settings", { { "waitForIdleTimeout", 0 } } } });
}

std::vector<std::string> Automation::find_all(const std::string& strategy, const std::string& selector)
{
    const nlohmann::json v = ok("POST", "/session/" + session_ + "/elements",
        { { "strategy", strategy }, { "selector", selector }, { "context", "" } });
    std::vector<std::string> out;
    for (const auto& e : v)
        out.push_back(e.at("ELEMENT").get<std::string>());
    return out;
}

bool Automation::present(const std::string& strategy, const std::string& selector)
{
    return !find_all(strategy, selector).empty();
}

std::string Automation::find(const std::string& strategy, const std::string& selector)
{
    const auto deadline = clock_.steady_now()
        + std::chrono::duration_cast<tolvane::Clock::Duration>(std::chrono::duration<double>(wait_));
    for (;;) {
        auto found = find_all(strategy, selector);
        if (!found.empty())
            return found.front();
        if (clock_.steady_now() >= deadline)
            throw std::runtime_error("not found: " + selector);
        clock_.sleep_seconds(0.5);
    }
}

void Automation::click(const std::string& element)
{
    ok("POST", "/session/" + session_ + "/element/" + element + "/click", nlohmann::json::object());
}

std::string Automation::text(const std::string& element)
{
    return ok("GET", "/session/" + session_ + "/element/" + element + "/text").get<std::string>();
}

void Automation::set_value(const std::string& element, const std::string& text)
{
    ok("POST", "/session/" + session_ + "/element/" + element + "/value", { { "text", text }, { "replace", true } });
}

void Automation::swipe(double x1, double y1, double x2, double y2, double seconds)
{
    const nlohmann::json actions = { { "actions",
        { { { "type", "pointer" }, { "id", "finger1" }, { "parameters", { { "pointerType", "touch" } } },
            { "actions",
                { { { "type", "pointerMove" }, { "duration", 0 }, { "x", x1 }, { "y", y1 } },
                    { { "type", "pointerDown" }, { "button", 0 } },
                    { { "type", "pointerMove" }, { "duration", static_cast<int>(seconds * 1000) }, { "x", x2 },
                        { "y", y2 } },
                    { { "type", "pointerUp" }, { "button", 0 } } } } } } } };
    ok("POST", "/session/" + session_ + "/actions", actions);
}

void Automation::press_key(int code)
{
    ok("POST", "/session/" + session_ + "/appium/device/press_keycode", { { "keycode", code } });
}

void Automation::activate(const std::string& package)
{
    ok("POST", "/session/" + session_ + "/appium/device/activate_app", { { "appId", package } });
}

std::string Automation::source()
{
    return ok("GET", "/session/" + session_ + "/source").get<std::string>();
}

void back_to_index(Automation& a)
{
    const char* controls[] = { "actionbar_up_indicator", "actionbar_up_indicator_btn", "mec", "b5i" };
    for (int round = 0; round < 20; ++round) {
        for (const char* c : controls) {
            const auto found = a.find_all("id", mm + c);
            if (!found.empty())
                a.click(found.front());
            if (a.present("xpath", "//*[@resource-id=\"" + mm + "icon_tv\" and @text=\"我\"]"))
                return;
        }
    }
    throw std::runtime_error("home screen never showed");
}

int auto_reply(Automation& a)
{
    back_to_index(a);
    a.tap_xpath("//*[@resource-id=\"" + mm + "icon_tv\" and @text=\"微信\"]");
    int answered = 0;
    // The badges of chats: rows that open lists (a real account's) carry them too.
    const std::string badge = "//*[@resource-id=\"" + mm + "o_u\" and not(../../..//*[@resource-id=\"" + mm
        + "kbq\" and (@text=\"订阅号消息\" or @text=\"折叠的群聊\" or @text=\"服务通知\")])]";
    while (a.present("xpath", badge)) {
        a.tap_xpath("(" + badge + ")[1]/../../..");
        a.clock().sleep_seconds(2);
        const auto texts = a.find_all("xpath", "//*[@resource-id=\"" + mm + "bkl\"]");
        const std::string message = texts.empty() ? "" : a.text(texts.back());
        if (message == "价格") {
            a.click(a.find("id", mm + "o4q"));
            a.set_value(a.find("id", mm + "o4q"), "您好，价格表已发送");
            a.click(a.find("id", mm + "bql"));
        } else if (message == "图片") {
            a.tap_xpath("//*[@content-desc=\"更多功能按钮，已折叠\"]");
            a.clock().sleep_seconds(1);
            a.tap_xpath("//*[@text=\"相册\"]");
            a.tap_xpath("//*[@resource-id=\"" + mm + "jdh\"]");
            a.tap_xpath("//*[@resource-id=\"" + mm + "kaq\"]");
        } else if (message == "资料") {
            a.tap_xpath("//*[@content-desc=\"更多功能按钮，已折叠\"]");
            a.clock().sleep_seconds(1);
            a.swipe(0.95 * W, 0.9 * H, 0.05 * W, 0.9 * H, 0.5);
            a.tap_xpath("//*[@text=\"文件\"]");
            a.tap_xpath("//*[@text=\"手机文件\"]");
            a.tap_xpath("//*[@text=\"选取\"]");
            a.tap_xpath("//*[@content-desc=\"搜索\"]");
            a.set_value(a.find("xpath", "//*[@text=\"搜索…\"]"), "价格表.pdf");
            // Up to Android 8.1 the picker searches on Enter only; the file is the row that
            // carries its name (a newer file lists first, and thumbnails are grid-only).
            a.press_key(66);
            a.tap_xpath("//*[@resource-id=\"android:id/title\" and @text=\"价格表.pdf\"]");
            a.clock().sleep_seconds(1);
            a.tap_xpath("//*[@text=\"发送\"]");
        }
        ++answered;
        a.tap_xpath("//*[@resource-id=\"" + mm + "cob\"]/android.widget.LinearLayout[1]");
        // A look right after a tap may still see the screen before it.
        a.clock().sleep_seconds(1);
    }
    return answered;
}

void accept_friends(Automation& a)
{
    back_to_index(a);
    a.tap_xpath("//*[@text=\"通讯录\"]");
    a.clock().sleep_seconds(1);
    a.click(a.find("id", mm + "g_9"));
    a.clock().sleep_seconds(1);
    auto buttons = a.find_all("xpath", "//*[@text=\"接受\"]");
    while (!buttons.empty()) {
        for (const std::string& b : buttons) {
            a.click(b);
            a.clock().sleep_seconds(1);
            a.tap_xpath("//*[@text=\"完成\"]");
            a.clock().sleep_seconds(1);
        }
        a.swipe(W / 2.0, H * 0.9, W / 2.0, H * 0.1, 0.5);
        // The list flings on after the swipe: a tap before it settles only stops it.
        a.clock().sleep_seconds(1);
        buttons = a.find_all("xpath", "//*[@text=\"接受\"]");
    }
}

int like_moments(Automation& a)
{
    back_to_index(a);
    a.tap_xpath("//*[@text=\"发现\"]");
    a.click(a.find("-android uiautomator", "new UiSelector().resourceId(\"android:id/title\").text(\"朋友圈\")"));
    a.clock().sleep_seconds(5);
    int likes = 0;
    for (;;) {
        const std::size_t n = a.find_all("id", mm + "r2").size();
        for (std::size_t i = 0; i < n; ++i) {
            a.click(a.find_all("id", mm + "r2").at(i));
            a.clock().sleep_seconds(1);
            try {
                a.tap_xpath("//*[@text=\"赞\"]");
                a.clock().sleep_seconds(5);
                ++likes;
            } catch (const std::runtime_error&) {
                a.click(a.find_all("id", mm + "r2").at(i));
                a.clock().sleep_seconds(2);
                back_to_index(a);
                return likes;
            }
        }
        if (n == 0)
            break;
    }
    back_to_index(a);
    return likes;
}

namespace {

int depth(const pugi::xml_node& n)
{
    int d = 0;
    for (pugi::xml_node c : n.children())
        d = std::max(d, depth(c));
    return d + 1;
}

} // namespace

int xml_depth(const std::string& xml)
{
    pugi::xml_document doc;
    return doc.load_string(xml.c_str()) ? depth(doc.first_child()) : 0;
}

void stage_walk(const std::function<nlohmann::json(const nlohmann::json&)>& control)
{
    auto must = [&](const nlohmann::json& request) {
        const nlohmann::json answer = control(request);
        if (!answer.value("ok", false))
            throw std::runtime_error("control: " + answer.dump());
    };
    must({ { "cmd", "message" }, { "chat", "张伟" }, { "text", "价格" } });
    must({ { "cmd", "message" }, { "chat", "李娜" }, { "text", "在吗" } });
    must({ { "cmd", "message" }, { "chat", "李娜" }, { "text", "资料" } });
    must({ { "cmd", "message" }, { "chat", "王芳" }, { "text", "图片" } });
    must({ { "cmd", "picture" }, { "name", "IMG_TEST_0001.jpg" } });
    must({ { "cmd", "file" }, { "name", "价格表.pdf" }, { "size", 3000 } });
    must({ { "cmd", "file" }, { "name", "合同.docx" }, { "size", 5000 } });
    for (int i = 1; i <= 9; ++i)
        must({ { "cmd", "friend_request" }, { "name", "新朋友" + std::to_string(i) } });
    must({ { "cmd", "post" }, { "author", "老客户" }, { "text", "上周的旧动态" }, { "liked", true } });
    must({ { "cmd", "post" }, { "author", "陈静" }, { "text", "新品到货" } });
    must({ { "cmd", "post" }, { "author", "刘洋" }, { "text", "周末愉快" } });
}

nlohmann::json expected_report()
{
    nlohmann::json accepted = nlohmann::json::array();
    for (int i = 9; i >= 1; --i)
        accepted.push_back("新朋友" + std::to_string(i));
    return { { "sent",
                 { { { "chat", "王芳" }, { "kind", "picture" }, { "value", "IMG_TEST_0001.jpg" } },
                     { { "chat", "李娜" }, { "kind", "file" }, { "value", "价格表.pdf" } },
                     { { "chat", "张伟" }, { "kind", "text" }, { "value", "您好，价格表已发送" } } } },
        { "accepted", accepted }, { "liked", { "刘洋: 周末愉快", "陈静: 新品到货" } } };
}

WalkResult full_walk(Automation& a)
{
    a.open_session();
    a.activate("com.tencent.mm");
    a.find("xpath", "//*[@resource-id=\"com.tencent.mm:id/icon_tv\" and @text=\"我\"]");
    WalkResult r;
    r.chats_answered = auto_reply(a);
    accept_friends(a);
    r.likes = like_moments(a);
    return r;
}

} // namespace phonesim::test
