#include "device/adb/adb_client.h"

#include "device/adb/errors.h"
#include "platform/process.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace tolvane::adb {

std::optional<std::uint16_t> parse_server_port(std::string_view text)
{
    std::uint16_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value > 0)
        return value;
    return std::nullopt;
}

AdbClient::ServerStarter server_starter(ProcessLauncher& launcher, std::uint16_t port)
{
    return [&launcher, port] { launcher.run_and_wait("adb", { "-P", std::to_string(port), "start-server" }); };
}

AdbClient::AdbClient(std::uint16_t port, ServerStarter start_server)
    : port_(port)
    , start_server_(std::move(start_server))
{
}

Socket AdbClient::connect_server(Timeout timeout)
{
    try {
        return Socket::connect_local(port_, timeout);
    } catch (const ConnectionRefused&) {
    }
    // As the adb program does: no server answers, so start one and try again while it
    // comes up.
    if (!start_server_)
        throw ConnectionRefused("ADB 服务未运行（端口 " + std::to_string(port_) + " 无应答）");
    try {
        start_server_();
    } catch (const FileError& e) {
        throw ConnectionRefused("ADB 服务未运行，且无法启动：" + std::string(e.what()));
    }
    for (int attempt = 0;; ++attempt) {
        try {
            return Socket::connect_local(port_, timeout);
        } catch (const ConnectionRefused&) {
            if (attempt >= 20)
                throw ConnectionRefused("ADB 服务未运行（端口 " + std::to_string(port_) + " 无应答）");
        }
        // Real time on purpose: this is the server process coming up, not a device wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void AdbClient::request(Socket& socket, std::string_view service)
{
    socket.write_all(frame_request(service));
    std::string status = socket.read_exact(4);
    if (status == "OKAY")
        return;
    if (status == "FAIL")
        throw AdbFailure(read_length_prefixed(socket));
    throw DeviceError("ADB 服务的回答无法识别：" + status);
}

std::string AdbClient::read_length_prefixed(Socket& socket)
{
    auto length = parse_hex4(socket.read_exact(4));
    if (!length)
        throw DeviceError("ADB 服务的回答长度无法识别");
    return *length == 0 ? std::string {} : socket.read_exact(*length);
}

std::string AdbClient::query(const std::string& service)
{
    Socket socket = connect_server(std::chrono::seconds(10));
    request(socket, service);
    return read_length_prefixed(socket);
}

int AdbClient::server_version()
{
    auto text = query("host:version");
    auto value = parse_hex4(text);
    if (!value)
        throw DeviceError("ADB 服务的版本无法识别：" + text);
    return static_cast<int>(*value);
}

std::vector<DeviceEntry> AdbClient::devices()
{
    return parse_device_list(query("host:devices"));
}

ConnectResult AdbClient::connect(const std::string& address)
{
    // The server waits up to 10 s for the device's handshake before it answers.
    Socket socket = connect_server(std::chrono::seconds(15));
    socket.set_timeout(std::chrono::seconds(15));
    request(socket, "host:connect:" + address);
    features_.erase(address);
    return parse_connect_reply(read_length_prefixed(socket));
}

void AdbClient::disconnect(const std::string& address)
{
    features_.erase(address);
    query("host:disconnect:" + address);
}

std::vector<std::string> AdbClient::features(const std::string& serial)
{
    auto found = features_.find(serial);
    if (found != features_.end())
        return found->second;
    std::string text;
    try {
        text = query("host-serial:" + serial + ":features");
    } catch (const AdbFailure& e) {
        // "device 'x' not found", "device offline"
        throw DeviceGone("设备 " + serial + " 不可用：" + e.what());
    }
    auto list = parse_features(text);
    features_[serial] = list;
    return list;
}

bool AdbClient::has_feature(const std::string& serial, const std::string& feature)
{
    auto list = features(serial);
    return std::find(list.begin(), list.end(), feature) != list.end();
}

Socket AdbClient::open(const std::string& serial, const std::string& service, Timeout timeout)
{
    Socket socket = connect_server(std::chrono::seconds(10));
    socket.set_timeout(timeout);
    try {
        request(socket, "host:transport:" + serial);
    } catch (const AdbFailure& e) {
        throw DeviceGone("设备 " + serial + " 不可用：" + e.what());
    }
    request(socket, service);
    return socket;
}

ShellResult AdbClient::shell(const std::string& serial, const std::string& command, Timeout timeout)
{
    ShellResult result;
    if (has_feature(serial, "shell_v2")) {
        Socket socket = open(serial, "shell,v2,raw:" + command, timeout);
        ShellV2Decoder decoder;
        for (;;) {
            std::string part = socket.read_some();
            if (part.empty())
                break;
            decoder.feed(part);
            // The exit packet is the last one; do not wait for the device to close.
            if (decoder.exit_code())
                break;
        }
        result.output = decoder.out();
        result.error = decoder.err();
        result.exit_code = decoder.exit_code();
        return result;
    }
    Socket socket = open(serial, "shell:" + command, timeout);
    result.output = normalize_newlines(socket.read_to_end());
    return result;
}

std::string AdbClient::exec(const std::string& serial, const std::string& command, Timeout timeout)
{
    Socket socket = open(serial, "exec:" + command, timeout);
    return socket.read_to_end();
}

std::string AdbClient::exec_with_input(
    const std::string& serial, const std::string& command, std::string_view input, Timeout timeout)
{
    Socket socket = open(serial, "exec:" + command, timeout);
    // No half-close after the input: the adb server would end the whole stream. The
    // command knows the input's length.
    socket.write_all(input);
    return socket.read_to_end();
}

StatResult AdbClient::stat(const std::string& serial, const std::string& path)
{
    Socket socket = open(serial, "sync:");
    socket.write_all(sync_request("STAT", path));
    StatResult result = parse_stat_reply(socket.read_exact(16));
    socket.write_all(sync_header("QUIT", 0));
    return result;
}

void AdbClient::push(const std::string& serial, std::string_view bytes, const std::string& remote_path,
    std::uint32_t mode, std::uint32_t mtime)
{
    Socket socket = open(serial, "sync:", std::chrono::seconds(60));
    // The mode carries the file type bits of a regular file (0100000).
    socket.write_all(sync_request("SEND", remote_path + "," + std::to_string(0100000 | mode)));
    constexpr std::size_t chunk = 64 * 1024;
    for (std::size_t pos = 0; pos < bytes.size(); pos += chunk)
        socket.write_all(sync_request("DATA", bytes.substr(pos, chunk)));
    socket.write_all(sync_header("DONE", mtime));
    std::string status = socket.read_exact(8);
    if (status.substr(0, 4) == "FAIL") {
        std::uint32_t length = read_le32(std::string_view(status).substr(4));
        throw AdbFailure("向设备写入 " + remote_path + " 失败：" + socket.read_exact(length));
    }
    if (status.substr(0, 4) != "OKAY")
        throw DeviceError("向设备写入 " + remote_path + " 时回答无法识别");
    socket.write_all(sync_header("QUIT", 0));
}

} // namespace tolvane::adb
