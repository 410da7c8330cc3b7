#include "adb_message.h"

#include <algorithm>
#include <cstdio>

namespace phonesim {

void append_le32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t read_le32(std::string_view in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint32_t adb_checksum(std::string_view data)
{
    std::uint32_t sum = 0;
    for (unsigned char c : data)
        sum += c;
    return sum;
}

std::string encode_adb_header(
    std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1, std::uint32_t length, std::uint32_t check)
{
    std::string out;
    for (std::uint32_t v : { command, arg0, arg1, length, check, command ^ 0xffffffffu })
        append_le32(out, v);
    return out;
}

std::string encode_adb_message(const AdbMessage& m)
{
    const auto length = static_cast<std::uint32_t>(m.data.size());
    return encode_adb_header(m.command, m.arg0, m.arg1, length, adb_checksum(m.data)) + m.data;
}

AdbMessageReader::Result AdbMessageReader::next(AdbMessage& message, std::string& problem)
{
    if (buffer_.size() < 24)
        return Result::need_more;
    const std::uint32_t command = read_le32(buffer_, 0);
    const std::uint32_t length = read_le32(buffer_, 12);
    const std::uint32_t check = read_le32(buffer_, 16);
    const bool known = command == a_cnxn || command == a_auth || command == a_open || command == a_okay
        || command == a_clse || command == a_wrte;
    if (read_le32(buffer_, 20) != (command ^ 0xffffffffu) || !known) {
        problem = "bad magic or unknown command " + command_name(command);
        return Result::bad;
    }
    const std::uint32_t limit = command == a_cnxn || command == a_auth ? std::max(max_, max_payload_v1) : max_;
    if (length > limit) {
        problem = command_name(command) + " payload of " + std::to_string(length) + " bytes exceeds "
            + std::to_string(limit);
        return Result::bad;
    }
    if (buffer_.size() < 24 + static_cast<std::size_t>(length))
        return Result::need_more;
    message = { command, read_le32(buffer_, 4), read_le32(buffer_, 8), buffer_.substr(24, length) };
    buffer_.erase(0, 24 + static_cast<std::size_t>(length));
    // Newer peers send 0 and never check; a non-zero value must still be right.
    if ((verify_ || (command == a_cnxn && check != 0)) && adb_checksum(message.data) != check) {
        problem = "bad checksum on " + command_name(command);
        return Result::bad;
    }
    return Result::message;
}

std::string command_name(std::uint32_t command)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((command >> (8 * i)) & 0xff);
        name += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", command);
    return name + " (" + hex + ")";
}

} // namespace phonesim
