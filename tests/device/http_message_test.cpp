#include "device/device_errors.h"
#include "device/http_message.h"
#include "platform/error.h"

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

} // namespace
} // namespace tolvane
