#pragma once
// ADB transport messages: a 24-byte header of six little-endian words (command, arg0,
// arg1, data length, data checksum, magic = command ^ 0xffffffff) and the data.
#include <cstdint>
#include <string>
#include <string_view>

namespace phonesim {

inline constexpr std::uint32_t a_cnxn = 0x4e584e43;
inline constexpr std::uint32_t a_auth = 0x48545541;
inline constexpr std::uint32_t a_open = 0x4e45504f;
inline constexpr std::uint32_t a_okay = 0x59414b4f;
inline constexpr std::uint32_t a_clse = 0x45534c43;
inline constexpr std::uint32_t a_wrte = 0x45545257;
inline constexpr std::uint32_t a_version_checksummed = 0x01000000;
inline constexpr std::uint32_t a_version = 0x01000001;
inline constexpr std::uint32_t max_payload_v1 = 4096;
inline constexpr std::uint32_t max_payload = 1024 * 1024;

struct AdbMessage {
    std::uint32_t command = 0;
    std::uint32_t arg0 = 0;
    std::uint32_t arg1 = 0;
    std::string data;
};

// Little-endian words, as ADB, shell v2 and sync write them.
void append_le32(std::string& out, std::uint32_t v);
std::uint32_t read_le32(std::string_view in, std::size_t at);

std::uint32_t adb_checksum(std::string_view data);
// The 24 bytes that go before a message's data. `check`: the data's checksum, or 0 for a
// peer that skips them.
std::string encode_adb_header(
    std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::uint32_t length, std::uint32_t check);
std::string encode_adb_message(const AdbMessage& message);

// Cuts a byte stream into messages; bytes may arrive in any split.
class AdbMessageReader {
public:
    enum class Result { need_more, message, bad };

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // On `bad`, `problem` says what was wrong; the connection must then be dropped.
    Result next(AdbMessage& message, std::string& problem);
    void set_max_payload(std::uint32_t max) { max_ = max; }
    // Peers of the first protocol version checksum every message.
    void set_verify_checksums(bool verify) { verify_ = verify; }

private:
    std::string buffer_;
    std::uint32_t max_ = max_payload_v1;
    bool verify_ = false;
};

std::string command_name(std::uint32_t command);

} // namespace phonesim
