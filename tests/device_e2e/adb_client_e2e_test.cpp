// The ADB client against Debian's real adb server.
#include "adb_server.h"
#include "device/adb/adb_client.h"
#include "device/adb/errors.h"
#include "device/open_device.h"
#include "platform/process.h"
#include "raw_socket.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::HasSubstr;

TEST(AdbClientWithRealServer, VersionDevicesAndRefusedConnect)
{
    test::AdbServer server;
    adb::AdbClient client(server.port());
    EXPECT_EQ(client.server_version(), 41);
    EXPECT_TRUE(client.devices().empty());

    // Nothing listens on this port: the server still says OKAY, its text says no.
    std::string address = "127.0.0.1:" + std::to_string(test::free_port());
    adb::ConnectResult result = client.connect(address);
    EXPECT_FALSE(result.connected);
    EXPECT_THAT(result.message, HasSubstr("failed to connect"));

    // A device the server does not know: FAIL with the server's message.
    EXPECT_THROW(client.open("no-such-device", "shell:echo"), DeviceError);
}

TEST(AdbClientWithRealServer, StartsTheServerWhenNoneAnswers)
{
    std::uint16_t port = test::free_port();
    int started = 0;
    adb::AdbClient client(port, [&] {
        ++started;
        SystemLauncher().run_and_wait(TOLVANE_ADB_PROGRAM, { "-P", std::to_string(port), "start-server" });
    });
    EXPECT_EQ(client.server_version(), 41);
    EXPECT_EQ(started, 1);
    SystemLauncher().run_and_wait(TOLVANE_ADB_PROGRAM, { "-P", std::to_string(port), "kill-server" });
}

TEST(AdbClientWithRealServer, OpenDeviceNamesWhatIsWrong)
{
    test::TestClock clock;
    {
        test::AdbServer server;
        OpenOptions options;
        options.adb_port = server.port();
        try {
            open_device("127.0.0.1:" + std::to_string(test::free_port()), clock, options);
            ADD_FAILURE();
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), HasSubstr("无法连接设备"));
        }
        try {
            open_device("emulator-5580", clock, options);
            ADD_FAILURE();
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), HasSubstr("未找到设备"));
        }
    }
}

} // namespace
} // namespace tolvane
