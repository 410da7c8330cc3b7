#pragma once
// Test helpers for the simulated phone: a raw ADB host-side client for protocol edges,
// running programs (the real adb) with their output, free loopback ports, and a small
// HTTP client.
#include "adb_message.h"
#include "raw_socket.h"
#include "run_program.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace phonesim::test {

using tolvane::test::free_port;

// Speaks the host side of the ADB transport to a device port, without the adb server.
class RawAdb {
public:
    explicit RawAdb(int port);
    ~RawAdb();
    RawAdb(const RawAdb&) = delete;
    RawAdb& operator=(const RawAdb&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const AdbMessage& m) { send_bytes(encode_adb_message(m)); }
    void send_bytes(const std::string& bytes);
    // The next message; nothing on end of stream, a broken message or the timeout.
    std::optional<AdbMessage> read(int timeout_ms = 5000);
    // The data checksum in the header of the message read last.
    std::uint32_t last_checksum() const { return last_checksum_; }
    // True when the device closes the connection within the timeout.
    bool closed_by_peer(int timeout_ms = 5000);
    // Handshake; gives the device's CNXN.
    AdbMessage handshake(std::uint32_t max = max_payload, std::uint32_t version = a_version);
    // Opens a service, acknowledges its output and gives it all, until the device closes
    // the stream. `refused` is set when the device answers the OPEN with CLSE.
    std::string run(const std::string& service, std::uint32_t local_id, bool* refused = nullptr,
        std::uint32_t* largest_write = nullptr);

private:
    int fd_ = -1;
    std::string buffer_;
    std::uint32_t last_checksum_ = 0;
};

using tolvane::test::ProgramResult;

// Runs argv[0] with the rest as its arguments (tests/support's run_program).
inline ProgramResult run_program(
    const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int timeout_s = 60)
{
    return tolvane::test::run_program(
        argv.front(), { argv.begin() + 1, argv.end() }, env, std::chrono::seconds(timeout_s));
}

// Starts a program in the background with extra environment entries; gives its pid.
int spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// The bytes of an APK as the set-up fetched it (the automation server's, Appium
// Settings'), below its version's folder; empty when missing.
std::string apk(const std::string& version, const std::string& name);

// One HTTP request on a fresh connection to 127.0.0.1:port; the JSON answer with
// "status" added.
nlohmann::json http_json(int port, const std::string& method, const std::string& path, const nlohmann::json& body);

} // namespace phonesim::test
