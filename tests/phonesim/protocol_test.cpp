// The device side of the ADB transport at its edges, with a raw host-side client.
#include "adb_transport.h"
#include "control.h"
#include "control_client.h"
#include "device.h"
#include "phone.h"
#include "test_net.h"

#include "test_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace phonesim;
using phonesim::test::RawAdb;

namespace {

std::string header(
    std::uint32_t cmd, std::uint32_t a0, std::uint32_t a1, std::uint32_t len, std::uint32_t check, std::uint32_t magic)
{
    std::string out;
    for (std::uint32_t v : { cmd, a0, a1, len, check, magic })
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

struct TransportFixture : ::testing::Test {
    tolvane::test::TestClock clock;
    Phone phone { clock };
    Device device { phone };
    Loop loop { device.scheduler() };
    std::vector<std::string> log_lines; // written on the phone's thread
    AdbTransport transport { device, loop, [this](const std::string& l) { log_lines.push_back(l); } };
    int port = transport.start(0);

    bool logged(const std::string& part)
    {
        return loop.call([&] {
            return std::any_of(log_lines.begin(), log_lines.end(),
                [&](const std::string& l) { return l.find(part) != std::string::npos; });
        });
    }
    void put_file(const std::string& path, const std::string& bytes)
    {
        loop.call([&] { phone.put_file(path, bytes); });
    }
};

} // namespace

TEST_F(TransportFixture, HandshakeAnswersWithTheDeviceBannerAndNoAuth)
{
    RawAdb adb(port);
    const AdbMessage cnxn = adb.handshake();
    EXPECT_EQ(cnxn.arg0, a_version);
    EXPECT_EQ(cnxn.arg1, max_payload);
    EXPECT_EQ(cnxn.data, "device::ro.product.name=cancro;ro.product.model=MuMu;ro.product.device=x86;");
    EXPECT_EQ(adb.run("shell:getprop ro.build.version.sdk", 1), "23\r\n") << "Android 6 runs shell: on a terminal";
    EXPECT_EQ(adb.run("exec:getprop ro.build.version.release", 2), "6.0.1\n");
}

TEST_F(TransportFixture, PacketSplitAcrossReadsIsReassembled)
{
    RawAdb adb(port);
    adb.handshake();
    const std::string open = encode_adb_message({ a_open, 7, 0, std::string("exec:echo split\0", 16) });
    for (char c : open) {
        adb.send_bytes(std::string(1, c));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto okay = adb.read();
    ASSERT_TRUE(okay);
    EXPECT_EQ(okay->command, a_okay);
    auto data = adb.read();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data, "split\n");
}

TEST_F(TransportFixture, PayloadAtTheNegotiatedMaximumPassesAndOutputNeverExceedsIt)
{
    constexpr std::uint32_t host_max = 256 * 1024;
    RawAdb adb(port);
    adb.handshake(host_max);
    // A file of three host-sized chunks comes back whole and in order, in WRTEs no larger
    // than the host's maximum.
    std::string big(3 * host_max + 5, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    put_file("/sdcard/big.bin", big);
    std::uint32_t largest = 0;
    EXPECT_EQ(adb.run("exec:cat /sdcard/big.bin", 1, nullptr, &largest), big);
    EXPECT_EQ(largest, host_max);
    // A WRTE of exactly the maximum is taken.
    adb.send({ a_open, 2, 0, std::string("exec:cat\0", 9) });
    auto okay = adb.read();
    ASSERT_TRUE(okay && okay->command == a_okay);
    adb.send({ a_wrte, 2, okay->arg0, std::string(host_max, 'x') });
    std::string echoed;
    while (echoed.size() < host_max) {
        auto m = adb.read();
        ASSERT_TRUE(m);
        if (m->command == a_wrte) {
            echoed += m->data;
            adb.send({ a_okay, 2, okay->arg0, {} });
        }
    }
    EXPECT_EQ(echoed.size(), host_max);
    // One byte more breaks the protocol: the device drops the connection.
    adb.send({ a_wrte, 2, okay->arg0, std::string(host_max + 1, 'x') });
    EXPECT_TRUE(adb.closed_by_peer());
}

TEST_F(TransportFixture, BadMagicOrChecksumClosesThatConnectionOnlyAndIsLogged)
{
    RawAdb good(port);
    good.handshake();
    {
        RawAdb bad(port);
        bad.handshake();
        bad.send_bytes(header(a_open, 1, 0, 0, 0, 0x12345678));
        EXPECT_TRUE(bad.closed_by_peer());
    }
    {
        // A peer of the first protocol version checksums every message.
        RawAdb legacy(port);
        legacy.handshake(max_payload_v1, a_version_checksummed);
        const std::string service("exec:echo hi\0", 13);
        legacy.send_bytes(
            header(a_open, 1, 0, static_cast<std::uint32_t>(service.size()), 1, a_open ^ 0xffffffffu) + service);
        EXPECT_TRUE(legacy.closed_by_peer());
    }
    EXPECT_TRUE(logged("bad magic"));
    EXPECT_TRUE(logged("bad checksum"));
    EXPECT_EQ(good.run("exec:echo still here", 3), "still here\n");
}

TEST_F(TransportFixture, MessagesCarryChecksumsOnlyForPeersThatCheckThem)
{
    struct Case {
        std::uint32_t version;
        bool checksummed;
    };
    for (const Case c : { Case { a_version_checksummed, true }, Case { a_version, false } }) {
        RawAdb adb(port);
        adb.handshake(max_payload_v1, c.version);
        adb.send({ a_open, 1, 0, std::string("exec:echo checked\0", 18) });
        auto okay = adb.read();
        ASSERT_TRUE(okay && okay->command == a_okay);
        auto data = adb.read();
        ASSERT_TRUE(data && data->command == a_wrte);
        EXPECT_EQ(data->data, "checked\n");
        // A newer adbd sends 0 to a peer that skips checksums, as this one does.
        EXPECT_EQ(adb.last_checksum(), c.checksummed ? adb_checksum(data->data) : 0u) << std::hex << c.version;
    }
}

TEST_F(TransportFixture, TwoClientsAtOnceEachGetTheirOwnAnswers)
{
    std::string a_out, b_out;
    std::thread a([&] {
        RawAdb adb(port);
        adb.handshake();
        for (int i = 0; i < 20; ++i)
            a_out += adb.run("exec:echo a" + std::to_string(i), static_cast<std::uint32_t>(i + 1));
    });
    std::thread b([&] {
        RawAdb adb(port);
        adb.handshake();
        for (int i = 0; i < 20; ++i)
            b_out += adb.run("exec:getprop ro.product.model", static_cast<std::uint32_t>(i + 1));
    });
    a.join();
    b.join();
    EXPECT_EQ(a_out.substr(0, 6), "a0\na1\n");
    EXPECT_EQ(b_out.size(), 20u * 5);
}

// A client that walks away from a stream whose output waits for its OKAY: the service
// ends, and the next stream is answered.
TEST_F(TransportFixture, AbandonedStreamDoesNotBlockTheNextOne)
{
    put_file("/sdcard/many.bin", std::string(5 * max_payload_v1, 'm'));
    RawAdb adb(port);
    adb.handshake(max_payload_v1);
    adb.send({ a_open, 1, 0, std::string("exec:cat /sdcard/many.bin\0", 26) });
    auto okay = adb.read();
    ASSERT_TRUE(okay && okay->command == a_okay);
    auto first = adb.read();
    ASSERT_TRUE(first && first->command == a_wrte);
    EXPECT_EQ(first->data.size(), max_payload_v1);
    // No OKAY for the data: the client closes the stream instead.
    adb.send({ a_clse, 1, okay->arg0, {} });
    EXPECT_EQ(adb.run("exec:echo next", 2), "next\n");
}

TEST_F(TransportFixture, ServicesTheDeviceDoesNotOfferAreRefused)
{
    RawAdb adb(port);
    adb.handshake();
    bool refused = false;
    adb.run("tcp:6790", 1, &refused);
    EXPECT_TRUE(refused) << "nothing listens on the automation port before the server starts";
    adb.run("shell,v2,raw:echo hi", 2, &refused);
    EXPECT_TRUE(refused) << "Android 6 has no shell protocol v2";
    adb.run("reboot:", 3, &refused);
    EXPECT_TRUE(refused);
}

TEST(TransportSdk28, ShellV2CarriesStdoutStderrAndTheExitStatus)
{
    tolvane::test::TestClock clock;
    PhoneOptions options;
    options.sdk = 28;
    Phone phone(clock, options);
    Device device(phone);
    Loop loop(device.scheduler());
    AdbTransport transport(device, loop, [](const std::string&) {});
    RawAdb adb(transport.start(0));
    const AdbMessage cnxn = adb.handshake();
    EXPECT_NE(cnxn.data.find("features=shell_v2,cmd,stat_v2"), std::string::npos);
    const std::string out = adb.run("shell,v2,raw:nosuchtool", 1);
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], 2); // stderr
    EXPECT_NE(out.find("/system/bin/sh: nosuchtool: inaccessible or not found\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), std::string("\x03\x01\x00\x00\x00\x7f", 6));
}

// One thread serves every connection: a stream that waits an hour on the phone's (real)
// clock, or for its input, holds up neither the other streams of its connection nor other
// connections nor the control channel; and a control client whose command still waits when
// the channel stops is closed, with nothing of it left behind.
TEST(OneLoop, StreamsAndClientsThatWaitHoldUpNoOther)
{
    tolvane::SystemClock clock(1);
    Phone phone(clock);
    Device device(phone);
    Loop loop(device.scheduler());
    AdbTransport transport(device, loop, [](const std::string&) {});
    ControlServer control(device, loop, &transport, [](const std::string&) {});
    RawAdb waiting(transport.start(0));
    const int control_port = control.start(0);
    waiting.handshake();
    waiting.send({ a_open, 1, 0, std::string("exec:sleep 3600\0", 16) });
    waiting.send({ a_open, 2, 0, std::string("exec:cat\0", 9) });
    for (int i = 0; i < 2; ++i) {
        const auto okay = waiting.read();
        ASSERT_TRUE(okay && okay->command == a_okay);
    }
    std::thread client([&] {
        EXPECT_THROW(
            phonesim::control(control_port, { { "cmd", "shell" }, { "command", "sleep 3600" } }), std::runtime_error);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(waiting.run("exec:echo same connection", 3), "same connection\n");
    RawAdb other(transport.port());
    other.handshake();
    EXPECT_EQ(other.run("exec:echo other connection", 1), "other connection\n");
    EXPECT_TRUE(phonesim::control(control_port, { { "cmd", "ping" } })["ok"]);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    for (int i = 0; i < 100 && control.clients() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control.stop();
    client.join();
    EXPECT_EQ(control.clients(), 0u);
}
