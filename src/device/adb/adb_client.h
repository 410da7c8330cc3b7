#pragma once
// Client of the adb server's host protocol (the server on this machine that talks to the
// devices). Every call opens its own connection to the server, so a client may be used
// from one thread at a time and holds no state but the port and a cache of features.
#include "device/adb/adb_protocol.h"
#include "device/adb/socket.h"

#include "platform/process.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::adb {

// The adb server's usual port.
inline constexpr std::uint16_t default_server_port = 5037;
// The port a setting names (ANDROID_ADB_SERVER_PORT's text): a number from 1 to 65535, or
// nothing.
std::optional<std::uint16_t> parse_server_port(std::string_view text);

struct ShellResult {
    std::string output; // standard output (and error, on devices without shell v2)
    std::string error; // standard error (shell v2 only)
    std::optional<int> exit_code; // shell v2 only
};

class AdbClient {
public:
    using Timeout = Socket::Timeout;
    // Starts an adb server when none answers (server_starter below); empty: none is started,
    // and a server that does not answer is a failure at once.
    using ServerStarter = std::function<void()>;

    explicit AdbClient(std::uint16_t port, ServerStarter start_server = {});

    std::uint16_t port() const { return port_; }

    // host:version: the server's protocol version (41 for adb 29).
    int server_version();
    std::vector<DeviceEntry> devices();
    // host:connect for a TCP device ("127.0.0.1:7555"). The result tells the outcome; a
    // failure to reach the server throws.
    ConnectResult connect(const std::string& address);
    void disconnect(const std::string& address);
    std::vector<std::string> features(const std::string& serial);

    // Runs a command through the device's shell: v2 (with exit status) where the device
    // offers shell_v2, plain otherwise (CR LF turned into LF).
    ShellResult shell(
        const std::string& serial, const std::string& command, Timeout timeout = std::chrono::seconds(20));
    // exec: raw bytes of standard output, no terminal.
    std::string exec(const std::string& serial, const std::string& command, Timeout timeout = std::chrono::seconds(20));
    // exec: with bytes for its standard input; the command must know their length (the
    // adb server cannot pass on a half-close).
    std::string exec_with_input(const std::string& serial, const std::string& command, std::string_view input,
        Timeout timeout = std::chrono::seconds(60));
    // Opens a device service ("tcp:6790", "shell:...") and returns the stream.
    Socket open(const std::string& serial, const std::string& service, Timeout timeout = std::chrono::seconds(10));

    StatResult stat(const std::string& serial, const std::string& path);
    void push(const std::string& serial, std::string_view bytes, const std::string& remote_path,
        std::uint32_t mode = 0644, std::uint32_t mtime = 0);

private:
    Socket connect_server(Timeout timeout);
    // Sends a request and reads the status; FAIL throws AdbFailure with its message.
    static void request(Socket& socket, std::string_view service);
    static std::string read_length_prefixed(Socket& socket);
    std::string query(const std::string& service);
    bool has_feature(const std::string& serial, const std::string& feature);

    std::uint16_t port_;
    ServerStarter start_server_;
    std::map<std::string, std::vector<std::string>> features_;
};

// Runs "adb -P {port} start-server" through the launcher (the adb program found on the
// PATH), as the adb program itself does when no server answers. The launcher must outlive
// the client.
AdbClient::ServerStarter server_starter(ProcessLauncher& launcher, std::uint16_t port);

} // namespace tolvane::adb
