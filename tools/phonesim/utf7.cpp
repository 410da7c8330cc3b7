#include "utf7.h"

#include <cstdint>
#include <vector>

namespace phonesim {

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

} // namespace

std::optional<std::string> decode_modified_utf7_run(const std::string& run)
{
    if (run.size() < 2 || run.front() != '&' || run.back() != '-')
        return std::nullopt;
    if (run == "&-")
        return std::string("&");
    std::uint32_t bits = 0;
    int bit_count = 0;
    std::vector<std::uint16_t> units;
    std::uint32_t unit = 0;
    int unit_bytes = 0;
    for (std::size_t i = 1; i + 1 < run.size(); ++i) {
        const int v = base64_value(run[i]);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            unit = (unit << 8) | ((bits >> bit_count) & 0xff);
            if (++unit_bytes == 2) {
                units.push_back(static_cast<std::uint16_t>(unit));
                unit = 0;
                unit_bytes = 0;
            }
        }
    }
    // What is left over must be a few zero bits, never a half character.
    if (unit_bytes != 0 || bit_count >= 6 || (bits & ((1u << bit_count) - 1)) != 0 || units.empty())
        return std::nullopt;
    return utf16_to_utf8(units);
}

std::optional<std::string> utf16_to_utf8(const std::vector<std::uint16_t>& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        if (high && (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF))
            return std::nullopt;
        if (!high && u >= 0xDC00 && u <= 0xDFFF)
            return std::nullopt;
        append_utf8(out, high ? 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00) : u);
    }
    return out;
}

} // namespace phonesim
