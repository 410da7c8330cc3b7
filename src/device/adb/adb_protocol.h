#pragma once
// The adb server's host protocol and the device services' framing, as pure functions over
// bytes: no I/O here, so every quirk of what the server and the device answer is tested on
// captured text. The client (adb_client.h) moves the bytes.
#include "device/device_errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::adb {

// A request to the server: four lower-case hex digits of the length, then the text.
// Throws DeviceError when the text is longer than the protocol can frame.
std::string frame_request(std::string_view service);

// Parses a length prefix of four hex digits (either case). Nothing when malformed.
std::optional<std::size_t> parse_hex4(std::string_view digits);

// One entry of the server's device list.
struct DeviceEntry {
    std::string serial;
    std::string state; // "device", "offline", "unauthorized", "authorizing", "connecting", ...
};

// The payload of host:devices (or devices-l): one "serial<TAB or blanks>state ..." per
// line. CR LF line ends, blank lines and the daemon's start-up chatter ("* daemon not
// running; starting now at tcp:5037", "* daemon started successfully") are skipped, as are
// the headers that the adb program prints ("List of devices attached").
std::vector<DeviceEntry> parse_device_list(std::string_view text);

// The outcome of host:connect: the server always says OKAY, only its text tells.
struct ConnectResult {
    bool connected = false;
    std::string message; // the server's text, trimmed
};
ConnectResult parse_connect_reply(std::string_view text);

// The device's features: a comma-separated list ("cmd,shell_v2,stat_v2").
std::vector<std::string> parse_features(std::string_view text);

// Shell protocol v2 packets: one byte id, little-endian uint32 length, data.
enum class ShellPacket : std::uint8_t {
    stdin_data = 0,
    stdout_data = 1,
    stderr_data = 2,
    exit_code = 3,
    close_stdin = 4,
    window_size = 5
};

// Collects a v2 stream as it arrives in arbitrary pieces.
class ShellV2Decoder {
public:
    // Feeds received bytes; complete packets are taken into stdout/stderr/exit code.
    void feed(std::string_view bytes);
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    std::optional<int> exit_code() const { return exit_code_; }
    // True when bytes of an unfinished packet are left over.
    bool has_partial_packet() const { return !pending_.empty(); }

private:
    std::string pending_;
    std::string out_;
    std::string err_;
    std::optional<int> exit_code_;
};

std::string encode_shell_packet(ShellPacket id, std::string_view data);

// The sync service: four ASCII bytes, a little-endian uint32, then data.
std::string sync_request(std::string_view id, std::string_view data);
std::string sync_header(std::string_view id, std::uint32_t value);
std::uint32_t read_le32(std::string_view bytes); // the first four bytes

struct StatResult {
    std::uint32_t mode = 0;
    std::uint32_t size = 0;
    std::uint32_t mtime = 0;
    bool exists() const { return mode != 0; }
};
// The 16-byte answer of STAT: "STAT" + mode + size + mtime. Throws DeviceError otherwise.
StatResult parse_stat_reply(std::string_view bytes);

// Quotes one word for the device's /system/bin/sh, so that it arrives as it stands.
std::string sh_quote(std::string_view word);

// Turns CR LF into LF: the output of shell: on a PTY (older devices) has CR LF.
std::string normalize_newlines(std::string_view text);

} // namespace tolvane::adb
