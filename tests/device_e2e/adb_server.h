#pragma once
// Debian's adb server on a free port of its own for the time of a test, killed at the end.
#include <cstdint>
#include <string>

namespace tolvane::test {

class AdbServer {
public:
    AdbServer();
    ~AdbServer();
    AdbServer(const AdbServer&) = delete;
    AdbServer& operator=(const AdbServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Runs the adb program against this server: adb -P PORT ARGS...; returns its exit status.
    int run(const std::string& args) const;
    void kill() const;

private:
    std::uint16_t port_;
};

} // namespace tolvane::test
