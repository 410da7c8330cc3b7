#include "device/adb/adb_protocol.h"

#include "device/device_errors.h"

#include <cstdio>

namespace tolvane::adb {

namespace {

std::string_view trim(std::string_view text)
{
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

void put_le32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

std::string frame_request(std::string_view service)
{
    if (service.size() > 0xffff)
        throw DeviceError("ADB 请求过长（" + std::to_string(service.size()) + " 字节）");
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%04x", static_cast<unsigned>(service.size()));
    return std::string(prefix, 4) + std::string(service);
}

std::optional<std::size_t> parse_hex4(std::string_view digits)
{
    if (digits.size() != 4)
        return std::nullopt;
    std::size_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::size_t>(d);
    }
    return value;
}

std::vector<DeviceEntry> parse_device_list(std::string_view text)
{
    std::vector<DeviceEntry> entries;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (line.empty() || line.front() == '*' || line.starts_with("List of devices"))
            continue;
        auto gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos)
            continue;
        auto state_start = line.find_first_not_of(" \t", gap);
        auto state_end = line.find_first_of(" \t", state_start);
        entries.push_back({ std::string(line.substr(0, gap)),
            std::string(line.substr(state_start,
                state_end == std::string_view::npos ? std::string_view::npos : state_end - state_start)) });
    }
    return entries;
}

ConnectResult parse_connect_reply(std::string_view text)
{
    ConnectResult result;
    result.message = std::string(trim(text));
    // "connected to X" and "already connected to X" are the two successes; every failure
    // ("failed to connect to ...", "failed to authenticate to ...", "cannot connect ...",
    // "unable to connect ...") says so in its first word.
    result.connected
        = result.message.starts_with("connected to ") || result.message.starts_with("already connected to ");
    return result;
}

std::vector<std::string> parse_features(std::string_view text)
{
    std::vector<std::string> features;
    text = trim(text);
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = trim(text.substr(0, comma));
        if (!item.empty())
            features.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        text = text.substr(comma + 1);
    }
    return features;
}

void ShellV2Decoder::feed(std::string_view bytes)
{
    pending_.append(bytes);
    std::size_t pos = 0;
    while (pending_.size() - pos >= 5) {
        auto id = static_cast<std::uint8_t>(pending_[pos]);
        std::uint32_t length = read_le32(std::string_view(pending_).substr(pos + 1, 4));
        if (pending_.size() - pos - 5 < length)
            break;
        std::string_view data(pending_.data() + pos + 5, length);
        switch (static_cast<ShellPacket>(id)) {
        case ShellPacket::stdout_data:
            out_.append(data);
            break;
        case ShellPacket::stderr_data:
            err_.append(data);
            break;
        case ShellPacket::exit_code:
            if (!data.empty())
                exit_code_ = static_cast<std::uint8_t>(data[0]);
            break;
        default:
            break;
        }
        pos += 5 + length;
    }
    pending_.erase(0, pos);
}

std::string encode_shell_packet(ShellPacket id, std::string_view data)
{
    std::string out;
    out.push_back(static_cast<char>(id));
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    return out;
}

std::string sync_header(std::string_view id, std::uint32_t value)
{
    std::string out(id.substr(0, 4));
    put_le32(out, value);
    return out;
}

std::string sync_request(std::string_view id, std::string_view data)
{
    return sync_header(id, static_cast<std::uint32_t>(data.size())) + std::string(data);
}

std::uint32_t read_le32(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

StatResult parse_stat_reply(std::string_view bytes)
{
    if (bytes.size() != 16 || bytes.substr(0, 4) != "STAT")
        throw DeviceError("设备的文件状态回答无法识别");
    return { read_le32(bytes.substr(4)), read_le32(bytes.substr(8)), read_le32(bytes.substr(12)) };
}

std::string sh_quote(std::string_view word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string normalize_newlines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

} // namespace tolvane::adb
