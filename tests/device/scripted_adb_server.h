#pragma once
// A scripted adb server on loopback for the device layer's I/O tests: each accepted
// connection is handed to the next script, which reads the client's requests and answers
// as the real server would.
#include "device/adb/adb_protocol.h"
#include "raw_socket.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

// One accepted connection of the scripted server.
struct Peer {
    RawConnection connection;
    std::string read_exact(std::size_t n)
    {
        std::string out(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            auto r = connection.recv(out.data() + got, n - got);
            if (r <= 0)
                throw std::runtime_error("peer closed");
            got += static_cast<std::size_t>(r);
        }
        return out;
    }
    std::string read_request()
    {
        auto length = adb::parse_hex4(read_exact(4));
        return read_exact(*length);
    }
    void send(const std::string& bytes) { connection.send(bytes); }
    void okay() { send("OKAY"); }
    void fail(const std::string& message) { send("FAIL" + adb::frame_request(message)); }
};

// Listens on a free port; each connection is handed to the script in turn.
class ScriptedServer {
public:
    using Script = std::function<void(Peer&)>;
    explicit ScriptedServer(std::vector<Script> scripts)
        : scripts_(std::move(scripts))
    {
        thread_ = std::thread([this] {
            for (auto& script : scripts_) {
                Peer peer { listener_.accept() };
                try {
                    script(peer);
                } catch (const std::exception& e) {
                    failures += e.what();
                }
            }
        });
    }
    ~ScriptedServer() { thread_.join(); }
    std::uint16_t port() const { return listener_.port(); }
    std::string failures;

private:
    std::vector<Script> scripts_;
    RawListener listener_;
    std::thread thread_;
};

inline ScriptedServer::Script features(const std::string& list, const std::string& serial = "127.0.0.1:7555")
{
    return [list, serial](Peer& p) {
        EXPECT_EQ(p.read_request(), "host-serial:" + serial + ":features");
        p.okay();
        p.send(adb::frame_request(list));
    };
}

inline ScriptedServer::Script device_service(
    const std::string& expected, std::function<void(Peer&)> answer, const std::string& serial = "127.0.0.1:7555")
{
    return [expected, answer, serial](Peer& p) {
        EXPECT_EQ(p.read_request(), "host:transport:" + serial);
        p.okay();
        EXPECT_EQ(p.read_request(), expected);
        answer(p);
    };
}

inline ScriptedServer::Script devices_answer(const std::string& list)
{
    return [list](Peer& p) {
        EXPECT_EQ(p.read_request(), "host:devices");
        p.okay();
        p.send(adb::frame_request(list));
    };
}

inline ScriptedServer::Script connect_answer(const std::string& text, const std::string& address = "127.0.0.1:7555")
{
    return [text, address](Peer& p) {
        EXPECT_EQ(p.read_request(), "host:connect:" + address);
        p.okay();
        p.send(adb::frame_request(text));
    };
}

} // namespace tolvane::test
