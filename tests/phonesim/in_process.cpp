#include "in_process.h"

#include <pugixml.hpp>

#include <cstdio>

namespace phonesim::test {

nlohmann::json http(Device& device, const std::string& method, const std::string& path, const nlohmann::json& body)
{
    const HttpResponse r = device.serve_http({ method, path, {}, body.is_null() ? "" : body.dump() });
    nlohmann::json j = nlohmann::json::parse(r.body);
    j["status"] = r.status;
    return j;
}

namespace {

PhoneOptions options_of(int sdk, Profile profile)
{
    PhoneOptions o;
    o.sdk = sdk;
    o.profile = std::move(profile);
    return o;
}

} // namespace

PhoneOnHome::PhoneOnHome(int sdk, Profile profile)
    : options(options_of(sdk, std::move(profile)))
    , phone(clock, options)
    , device(phone)
{
    phone.start_app(wechat_package);
    clock.advance(std::chrono::seconds(3));
}

std::string PhoneOnHome::session()
{
    const std::string id
        = http(device, "POST", "/session", { { "capabilities", nlohmann::json::object() } })["sessionId"];
    http(device, "POST", "/session/" + id + "/appium/settings", { { "settings", { { "waitForIdleTimeout", 100 } } } });
    return id;
}

std::vector<std::string> PhoneOnHome::texts(const std::string& xpath)
{
    pugi::xml_document doc;
    doc.load_string(phone.dump_xml().c_str());
    std::vector<std::string> out;
    for (const pugi::xpath_node& n : doc.select_nodes(xpath.c_str()))
        out.push_back(n.node().attribute("text").value());
    return out;
}

bool PhoneOnHome::tap(const std::string& xpath)
{
    pugi::xml_document doc;
    doc.load_string(phone.dump_xml().c_str());
    const pugi::xpath_node n = doc.select_node(xpath.c_str());
    int x1, y1, x2, y2;
    if (!n || std::sscanf(n.node().attribute("bounds").value(), "[%d,%d][%d,%d]", &x1, &y1, &x2, &y2) != 4)
        return false;
    phone.tap((x1 + x2) / 2, (y1 + y2) / 2);
    return true;
}

} // namespace phonesim::test
