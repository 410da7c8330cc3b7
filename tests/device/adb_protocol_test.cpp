#include "device/adb/adb_protocol.h"
#include "platform/error.h"

#include <gtest/gtest.h>

namespace tolvane::adb {
namespace {

TEST(AdbProtocol, FramesRequestsWithLowerCaseHexLength)
{
    EXPECT_EQ(frame_request("host:version"), "000chost:version");
    EXPECT_EQ(frame_request(std::string(0xabc, 'x')).substr(0, 4), "0abc");
    EXPECT_THROW(frame_request(std::string(0x10000, 'x')), DeviceError);
    EXPECT_EQ(parse_hex4("0029"), 41u);
    EXPECT_EQ(parse_hex4("00Ff"), 255u);
    EXPECT_FALSE(parse_hex4("00g1"));
    EXPECT_FALSE(parse_hex4("001"));
}

TEST(AdbProtocol, DeviceListSkipsChatterAndKeepsStates)
{
    // What adb prints while a daemon starts, with CR LF line ends as on Windows, and the
    // payload of host:devices-l with its extra columns.
    const char* text = "* daemon not running; starting now at tcp:5037\r\n"
                       "* daemon started successfully\r\n"
                       "List of devices attached\r\n"
                       "127.0.0.1:7555\tdevice\r\n"
                       "emulator-5554\toffline\r\n"
                       "\r\n"
                       "R58M123ABC\tunauthorized\r\n"
                       "0123456789ABCDEF       device product:cancro model:MuMu device:x86 transport_id:3\n";
    auto list = parse_device_list(text);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].serial, "127.0.0.1:7555");
    EXPECT_EQ(list[0].state, "device");
    EXPECT_EQ(list[1].state, "offline");
    EXPECT_EQ(list[2].serial, "R58M123ABC");
    EXPECT_EQ(list[2].state, "unauthorized");
    EXPECT_EQ(list[3].serial, "0123456789ABCDEF");
    EXPECT_EQ(list[3].state, "device");
    EXPECT_TRUE(parse_device_list("").empty());
}

TEST(AdbProtocol, ConnectReplyOnlyTheTextTellsTheOutcome)
{
    struct Case {
        const char* text;
        bool connected;
    } cases[] = {
        { "connected to 127.0.0.1:7555", true },
        { "already connected to 127.0.0.1:7555\n", true },
        { "failed to connect to '127.0.0.1:7555': Connection refused", false },
        { "failed to authenticate to 127.0.0.1:7555", false },
        { "cannot connect to 127.0.0.1:7555: No connection could be made", false },
        { "", false },
    };
    for (const auto& c : cases) {
        auto result = parse_connect_reply(c.text);
        EXPECT_EQ(result.connected, c.connected) << c.text;
        EXPECT_EQ(result.message.find('\n'), std::string::npos);
    }
}

TEST(AdbProtocol, FeaturesList)
{
    EXPECT_EQ(parse_features("cmd,shell_v2,stat_v2\n"), (std::vector<std::string> { "cmd", "shell_v2", "stat_v2" }));
    EXPECT_TRUE(parse_features("").empty());
}

TEST(AdbProtocol, ShellV2DecoderTakesPacketsSplitAnywhere)
{
    std::string stream = encode_shell_packet(ShellPacket::stdout_data, "价格\n")
        + encode_shell_packet(ShellPacket::stderr_data, "warn") + encode_shell_packet(ShellPacket::stdout_data, "b")
        + encode_shell_packet(ShellPacket::exit_code, std::string(1, '\x02'));
    // Fed one byte at a time, as a slow stream could deliver it.
    ShellV2Decoder decoder;
    for (char c : stream) {
        EXPECT_FALSE(decoder.exit_code());
        decoder.feed(std::string_view(&c, 1));
    }
    EXPECT_EQ(decoder.out(), "价格\nb");
    EXPECT_EQ(decoder.err(), "warn");
    EXPECT_EQ(decoder.exit_code(), 2);
    EXPECT_FALSE(decoder.has_partial_packet());

    ShellV2Decoder cut;
    cut.feed(stream.substr(0, 7));
    EXPECT_TRUE(cut.has_partial_packet());
    EXPECT_EQ(cut.out(), "");
}

TEST(AdbProtocol, SyncFraming)
{
    EXPECT_EQ(sync_request("STAT", "/sdcard"), std::string("STAT\x07\x00\x00\x00/sdcard", 15));
    std::string reply("STAT\xa4\x81\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00", 16);
    auto stat = parse_stat_reply(reply);
    EXPECT_EQ(stat.mode, 0100644u);
    EXPECT_EQ(stat.size, 16u);
    EXPECT_EQ(stat.mtime, 1u);
    EXPECT_TRUE(stat.exists());
    EXPECT_FALSE(parse_stat_reply(std::string("STAT") + std::string(12, '\0')).exists());
    EXPECT_THROW(parse_stat_reply("FAIL"), DeviceError);
}

TEST(AdbProtocol, ShQuoteKeepsEveryCharacter)
{
    EXPECT_EQ(sh_quote("a'; rm -rf /sdcard #"), "'a'\\''; rm -rf /sdcard #'");
    EXPECT_EQ(sh_quote("$HOME `x` \"y\""), "'$HOME `x` \"y\"'");
    EXPECT_EQ(sh_quote(""), "''");
}

TEST(AdbProtocol, NormalizesPtyLineEnds)
{
    EXPECT_EQ(normalize_newlines("Physical size: 720x1280\r\n\r\n"), "Physical size: 720x1280\n\n");
    EXPECT_EQ(normalize_newlines("a\rb\n"), "a\rb\n");
}

} // namespace
} // namespace tolvane::adb
