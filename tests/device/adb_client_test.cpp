// The ADB client's I/O against a scripted adb server on loopback: framing of requests,
// FAIL messages, shell v1 and v2, sync push and stat.
#include "device/adb/adb_client.h"
#include "device/adb/errors.h"
#include "device/open_device.h"
#include "recording_launcher.h"
#include "scripted_adb_server.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace tolvane::adb {
namespace {

using test::connect_answer;
using test::device_service;
using test::devices_answer;
using test::features;
using test::Peer;
using test::ScriptedServer;
using testing::HasSubstr;

AdbClient client_for(const ScriptedServer& server)
{
    return AdbClient(server.port(), [] { throw DeviceError("must not start a server"); });
}

TEST(AdbClient, ShellOnAnOldDeviceReadsToTheEndAndDropsCarriageReturns)
{
    ScriptedServer server({ features("cmd"), device_service("shell:wm size", [](Peer& p) {
                               p.okay();
                               p.send("Physical size: 720x1280\r\n");
                           }) });
    AdbClient client = client_for(server);
    ShellResult result = client.shell("127.0.0.1:7555", "wm size");
    EXPECT_EQ(result.output, "Physical size: 720x1280\n");
    EXPECT_FALSE(result.exit_code);
    EXPECT_EQ(server.failures, "");
}

TEST(AdbClient, ShellV2CarriesTheExitStatus)
{
    ScriptedServer server({ features("shell_v2,cmd"), device_service("shell,v2,raw:false", [](Peer& p) {
                               p.okay();
                               p.send(encode_shell_packet(ShellPacket::stdout_data, "out")
                                   + encode_shell_packet(ShellPacket::stderr_data, "err"));
                               p.send(encode_shell_packet(ShellPacket::exit_code, std::string(1, '\x01')));
                           }) });
    AdbClient client = client_for(server);
    ShellResult result = client.shell("127.0.0.1:7555", "false");
    EXPECT_EQ(result.output, "out");
    EXPECT_EQ(result.error, "err");
    EXPECT_EQ(result.exit_code, 1);
}

TEST(AdbClient, FailMessagesReachTheCaller)
{
    ScriptedServer server({
        [](Peer& p) {
            EXPECT_EQ(p.read_request(), "host:transport:127.0.0.1:7555");
            p.fail("device '127.0.0.1:7555' not found");
        },
        device_service("tcp:6790", [](Peer& p) { p.fail("closed"); }),
    });
    AdbClient client = client_for(server);
    try {
        client.open("127.0.0.1:7555", "tcp:6790");
        ADD_FAILURE();
    } catch (const DeviceError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not found"));
    }
    // The device refused the service: an AdbFailure, which tells "nothing listens there".
    EXPECT_THROW(client.open("127.0.0.1:7555", "tcp:6790"), AdbFailure);
}

TEST(AdbClient, PushSendsChunksAndStatReadsTheAnswer)
{
    const std::string bytes(150 * 1024, 'x');
    ScriptedServer server({
        device_service("sync:",
            [&](Peer& p) {
                p.okay();
                std::string header = p.read_exact(8);
                EXPECT_EQ(header.substr(0, 4), "SEND");
                EXPECT_EQ(p.read_exact(read_le32(header.substr(4))), "/data/local/tmp/a.apk,33188");
                std::string received;
                for (;;) {
                    std::string chunk = p.read_exact(8);
                    if (chunk.substr(0, 4) == "DONE")
                        break;
                    EXPECT_EQ(chunk.substr(0, 4), "DATA");
                    std::uint32_t n = read_le32(chunk.substr(4));
                    EXPECT_LE(n, 64u * 1024);
                    received += p.read_exact(n);
                }
                EXPECT_EQ(received.size(), bytes.size());
                p.send(sync_header("OKAY", 0));
                EXPECT_EQ(p.read_exact(8).substr(0, 4), "QUIT");
            }),
        device_service("sync:",
            [](Peer& p) {
                p.okay();
                std::string request = p.read_exact(8);
                EXPECT_EQ(p.read_exact(read_le32(request.substr(4))), "/sdcard/x");
                p.send(std::string("STAT") + std::string(12, '\0'));
            }),
        device_service("sync:",
            [](Peer& p) {
                p.okay();
                std::string header = p.read_exact(8);
                p.read_exact(read_le32(header.substr(4)));
                p.read_exact(8); // DONE
                p.send(sync_header("FAIL", 17) + "Permission denied");
            }),
    });
    AdbClient client = client_for(server);
    client.push("127.0.0.1:7555", bytes, "/data/local/tmp/a.apk");
    EXPECT_FALSE(client.stat("127.0.0.1:7555", "/sdcard/x").exists());
    try {
        client.push("127.0.0.1:7555", "", "/system/a");
        ADD_FAILURE();
    } catch (const AdbFailure& e) {
        EXPECT_THAT(e.what(), HasSubstr("Permission denied"));
    }
}

TEST(AdbClient, NoServerAndNoneStartsIsAClearFailure)
{
    std::uint16_t port;
    {
        ScriptedServer server({ [](Peer& p) {
            p.read_request();
            p.send("OKAY0004002a");
        } });
        port = server.port();
        EXPECT_EQ(AdbClient(port).server_version(), 42);
    }
    int starts = 0;
    AdbClient client(port, [&] { ++starts; });
    try {
        client.devices();
        ADD_FAILURE();
    } catch (const ConnectionRefused& e) {
        EXPECT_THAT(e.what(), HasSubstr("ADB 服务未运行"));
    }
    EXPECT_EQ(starts, 1);
    // A client that may start no server fails at once, naming the port.
    try {
        AdbClient(port).devices();
        ADD_FAILURE();
    } catch (const ConnectionRefused& e) {
        EXPECT_THAT(e.what(), HasSubstr("端口 " + std::to_string(port)));
    }
    // The program's starter asks the adb program for a server on the client's port.
    test::RecordingLauncher launcher;
    server_starter(launcher, port)();
    ASSERT_EQ(launcher.waited.size(), 1u);
    EXPECT_EQ(launcher.waited[0].program, "adb");
    EXPECT_EQ(launcher.waited[0].args, (std::vector<std::string> { "-P", std::to_string(port), "start-server" }));
}

TEST(OpenDevice, SaysInChineseWhatIsWrongWithTheDevice)
{
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Script> scripts;
        const char* message;
    };
    const Case cases[] = {
        { "unauthorized", { devices_answer("127.0.0.1:7555\tunauthorized\n") }, "未授权调试" },
        { "offline after a new connect",
            { devices_answer("127.0.0.1:7555\toffline\n"), connect_answer("already connected to 127.0.0.1:7555"),
                devices_answer("127.0.0.1:7555\toffline\n") },
            "离线" },
        { "not listed, connect refused",
            { devices_answer(""), connect_answer("failed to connect to '127.0.0.1:7555': Connection refused") },
            "Connection refused" },
    };
    for (const auto& c : cases) {
        ScriptedServer server(c.scripts);
        test::TestClock clock;
        OpenOptions options;
        options.adb_port = server.port();
        try {
            open_device("127.0.0.1:7555", clock, options);
            ADD_FAILURE() << c.name;
        } catch (const DeviceError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
            EXPECT_THAT(e.what(), HasSubstr("设备 127.0.0.1:7555")) << c.name;
        }
    }
}

} // namespace
} // namespace tolvane::adb
