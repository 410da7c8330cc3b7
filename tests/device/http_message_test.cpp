#include "device/http_message.h"
#include "device/uiautomator2_backend.h"
#include "platform/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(HttpMessage, RequestCarriesTheJsonBodyAsItStands)
{
    std::string body = R"({"text":"a'; rm -rf /sdcard #\n价格表 😀","replace":true})";
    std::string request = http::make_request("POST", "/session/1/keys", body);
    EXPECT_TRUE(request.starts_with("POST /session/1/keys HTTP/1.1\r\n"));
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + body));
}

TEST(HttpMessage, ResponsesArriveInPieces)
{
    std::string whole
        = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\ncontent-length: 15\r\n\r\n{\"value\":\"中\"}";
    // 15 bytes of body: the character counts three.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(http::parse_response(whole.substr(0, cut), false)) << cut;
    auto response = http::parse_response(whole, false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"value\":\"中\"}");

    std::string chunked
        = "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3;x=y\r\nefg\r\n0\r\n\r\n";
    EXPECT_FALSE(http::parse_response(chunked.substr(0, chunked.size() - 5), false));
    response = http::parse_response(chunked, false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "abcdefg");

    response = http::parse_response("HTTP/1.0 200 OK\r\n\r\nuntil close", true);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "until close");
}

TEST(HttpMessage, CutOrForeignAnswersFail)
{
    EXPECT_THROW(http::parse_response("", true), DeviceError);
    EXPECT_THROW(http::parse_response("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true), DeviceError);
    EXPECT_THROW(http::parse_response("SSH-2.0-OpenSSH\r\n\r\n", false), DeviceError);
}

TEST(ServerApks, ChoosesThePairThatFitsTheSdkLevel)
{
    test::TempDir root;
    for (const char* version : { "8.1.2", "8.0.0", "10.6.6", "9.0.0" }) {
        test::write_file(root / version / (std::string("appium-uiautomator2-server-v") + version + ".apk"), "apk");
        test::write_file(root / version / "appium-uiautomator2-server-debug-androidTest.apk", "apk");
    }
    test::write_file(root / "11.0.0" / "appium-uiautomator2-server-v11.0.0.apk", "no test apk beside it");
    EXPECT_EQ(choose_apks(root.path().string(), 23).version, "8.1.2");
    EXPECT_EQ(choose_apks(root.path().string(), 25).version, "8.1.2");
    EXPECT_EQ(choose_apks(root.path().string(), 26).version, "10.6.6");
    EXPECT_EQ(choose_apks(root.path().string(), 28).server_apk,
        (root / "10.6.6" / "appium-uiautomator2-server-v10.6.6.apk").string());
    EXPECT_THROW(choose_apks((root / "missing").string(), 28), DeviceError);
    EXPECT_THROW(choose_apks("", 23), DeviceError);
}

TEST(ServerApks, InstalledVersion)
{
    EXPECT_EQ(
        parse_version_name("    versionCode=1 minSdk=21 targetSdk=28\n    versionName=10.6.6\n    splits=[base]\n"),
        "10.6.6");
    EXPECT_EQ(parse_version_name("Unable to find package: io.appium.uiautomator2.server\n"), "");
}

} // namespace
} // namespace tolvane
