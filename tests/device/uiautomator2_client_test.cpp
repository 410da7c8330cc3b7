// The automation server's client through a scripted adb server: each kind of answer gives
// its own type, so the backend branches on types, never on message texts.
#include "device/adb/errors.h"
#include "device/uiautomator2_client.h"
#include "scripted_adb_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::Peer;
using test::ScriptedServer;

// The server's answer on port 6790 to one request.
ScriptedServer::Script answer(const std::string& http)
{
    return test::device_service("tcp:6790", [http](Peer& p) {
        p.okay();
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos)
            request += p.read_exact(1);
        p.send(http);
    });
}

std::string response(int status, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status)
        + " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(UiAutomator2Client, EachAnswerHasItsType)
{
    ScriptedServer server({
        answer(response(200, R"({"sessionId":"s1","value":{"ready":true}})")),
        answer(response(404, R"({"value":{"error":"unknown command","message":"GET /status"}})")),
        answer(response(404, R"({"value":{"error":"invalid session id","message":"s1"}})")),
        answer(response(500,
            R"({"value":{"error":"unknown error","message":"Timed out after 10000 milliseconds )"
            R"(waiting for root AccessibilityNodeInfo"}})")),
        answer(response(500, "<html>oops</html>")),
        answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"value\":"),
        test::device_service("tcp:6790", [](Peer& p) { p.fail("closed"); }),
        [](Peer& p) {
            p.read_request();
            p.fail("device offline");
        },
    });
    auto adb = std::make_shared<adb::AdbClient>(server.port(), [] { throw FileError("no server start here"); });
    UiAutomator2Client client(adb, "127.0.0.1:7555");
    EXPECT_EQ(client.call("GET", "/status")["sessionId"], "s1");
    try {
        client.call("GET", "/status");
        ADD_FAILURE();
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_THAT(e.what(), testing::HasSubstr("unknown command"));
    }
    EXPECT_THROW(client.call("GET", "/session/s1/source"), ServerGone);
    EXPECT_THROW(client.call("GET", "/session/s1/source"), LookFailed);
    try {
        client.call("GET", "/status");
        ADD_FAILURE();
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 500);
    }
    EXPECT_THROW(client.call("GET", "/status"), ServerGone) << "an answer cut short";
    EXPECT_THROW(client.call("GET", "/status"), ServerGone) << "nothing listens on the port";
    EXPECT_THROW(client.call("GET", "/status"), DeviceGone);
    EXPECT_EQ(server.failures, "");
}

} // namespace
} // namespace tolvane
