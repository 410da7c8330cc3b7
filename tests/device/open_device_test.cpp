// Opening the emulator's device through a scripted adb server: 7555, then 16384, then the
// single other emulator device listed; and the address the handle tells.
#include "device/open_device.h"
#include "scripted_adb_server.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::connect_answer;
using test::device_service;
using test::devices_answer;
using test::features;
using test::ScriptedServer;
using testing::HasSubstr;

TEST(OtherEmulators, OnlyReadyEmulatorsBesidesTheKnownAddresses)
{
    const std::vector<std::string> known { "127.0.0.1:7555", "127.0.0.1:16384" };
    const struct {
        const char* list;
        std::vector<std::string> found;
    } cases[] = {
        { "", {} },
        { "127.0.0.1:16416\tdevice\n", { "127.0.0.1:16416" } },
        { "emulator-5554\tdevice\nR58M123ABC\tdevice\n", { "emulator-5554" } }, // a phone on USB is none
        { "127.0.0.1:16416\toffline\nlocalhost:5557\tdevice\n", { "localhost:5557" } },
        { "127.0.0.1:7555\tdevice\n192.168.1.9:5555\tdevice\n", {} }, // a known one, a phone on Wi-Fi
        { "127.0.0.1:16416\tdevice\n127.0.0.1:16448\tdevice\n", { "127.0.0.1:16416", "127.0.0.1:16448" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(other_emulators(adb::parse_device_list(c.list), known), c.found) << c.list;
}

// The shell-only open of a ready device: its features and its SDK level.
std::vector<ScriptedServer::Script> opened(const std::string& serial)
{
    return { features("cmd", serial),
        device_service(
            "shell:getprop ro.build.version.sdk",
            [](test::Peer& p) {
                p.okay();
                p.send("23\r\n");
            },
            serial),
        // The operator's own input method: nothing to put back.
        device_service(
            "shell:settings get secure default_input_method",
            [](test::Peer& p) {
                p.okay();
                p.send("com.android.inputmethod.latin/.LatinIME\r\n");
            },
            serial) };
}

std::unique_ptr<Device> open_with(ScriptedServer& server, test::TestClock& clock)
{
    OpenOptions options;
    options.adb_port = server.port();
    options.use_automation_server = false;
    return open_emulator(clock, options);
}

TEST(OpenEmulator, TriesTheKnownAddressesThenTheOneOtherEmulator)
{
    const std::string refused = "failed to connect to '127.0.0.1:7555': Connection refused";
    const std::string refused_12 = "failed to connect to '127.0.0.1:16384': Connection refused";
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Script> scripts;
        const char* address;
    };
    std::vector<Case> cases;
    cases.push_back({ "older MuMu", { devices_answer("127.0.0.1:7555\tdevice\n") }, "127.0.0.1:7555" });
    cases.push_back({ "MuMu 12",
        { devices_answer(""), connect_answer(refused), devices_answer(""),
            connect_answer("connected to 127.0.0.1:16384", "127.0.0.1:16384"),
            devices_answer("127.0.0.1:16384\tdevice\n") },
        "127.0.0.1:16384" });
    cases.push_back({ "a second MuMu 12 instance",
        { devices_answer("127.0.0.1:16416\tdevice\n"), connect_answer(refused),
            devices_answer("127.0.0.1:16416\tdevice\n"), connect_answer(refused_12, "127.0.0.1:16384"),
            devices_answer("127.0.0.1:16416\tdevice\nR58M123ABC\tdevice\n") },
        "127.0.0.1:16416" });
    for (auto& c : cases) {
        auto scripts = c.scripts;
        for (auto& s : opened(c.address))
            scripts.push_back(s);
        ScriptedServer server(scripts);
        test::TestClock clock;
        auto device = open_with(server, clock);
        EXPECT_EQ(device->address(), c.address) << c.name;
        EXPECT_EQ(device->backend_name(), "shell") << c.name;
    }
}

TEST(OpenEmulator, NoneOrSeveralOthersNamesEveryAddressTried)
{
    const std::string refused = "failed to connect to '127.0.0.1:7555': Connection refused";
    const std::string refused_12 = "failed to connect to '127.0.0.1:16384': Connection refused";
    for (const char* others : { "", "127.0.0.1:16416\tdevice\nemulator-5554\tdevice\n" }) {
        ScriptedServer server({ devices_answer(""), connect_answer(refused), devices_answer(""),
            connect_answer(refused_12, "127.0.0.1:16384"), devices_answer(others) });
        test::TestClock clock;
        try {
            open_with(server, clock);
            ADD_FAILURE();
        } catch (const DeviceGone& e) {
            EXPECT_THAT(e.what(), HasSubstr("127.0.0.1:7555"));
            EXPECT_THAT(e.what(), HasSubstr("127.0.0.1:16384"));
            if (*others) {
                EXPECT_THAT(e.what(), HasSubstr("多个其他模拟器设备"));
            }
        }
    }
}

} // namespace
} // namespace tolvane
