#pragma once
// The simulated phone in-process on the test clock: the phone, its device, and the
// automation server's API called without sockets.
#include "device.h"
#include "phone.h"
#include "walk.h"

#include "test_clock.h"

#include <nlohmann/json.hpp>

#include <string>

namespace phonesim::test {

// One request to the device's automation server; its JSON answer with "status" added.
nlohmann::json http(
    Device& device, const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

struct InProcessApi final : Uia2Api {
    explicit InProcessApi(Device& d)
        : device(d)
    {
    }
    nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body) override
    {
        return http(device, method, path, body);
    }
    Device& device;
};

// A phone of that SDK and profile with WeChat started on its home screen.
struct PhoneOnHome {
    explicit PhoneOnHome(int sdk = 23, Profile profile = fast_profile());
    tolvane::test::TestClock clock;
    PhoneOptions options;
    Phone phone;
    Device device;
    // A session of the automation server with the device layer's settings.
    std::string session();
    // The nodes of the dump that match, as "text" attributes.
    std::vector<std::string> texts(const std::string& xpath);
    // Taps the centre of the first node of the dump that matches; false when none does.
    bool tap(const std::string& xpath);
};

} // namespace phonesim::test
