#pragma once
// The peer of device_adb_bench: a minimal client of the adb server's host protocol, written
// for the benchmark from the protocol alone (plain POSIX sockets, nothing of Tolvane's
// client), to show what a shell round trip through the same server costs at the least.
#include <cstdint>
#include <string>

namespace tolvane::bench {

class RawAdbClient {
public:
    RawAdbClient(std::uint16_t port, std::string serial);
    // Runs `command` in the device's shell and returns its standard output: the shell
    // protocol v2 when the device offers it (asked once), the plain shell service otherwise.
    std::string shell(const std::string& command);

private:
    int connect_server() const;
    std::uint16_t port_;
    std::string serial_;
    bool shell_v2_ = false;
};

} // namespace tolvane::bench
