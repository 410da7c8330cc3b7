#include "utf7.h"

#include "formats/utf8.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace phonesim {

namespace {

// Modified base64: ',' in place of '/'.
int base64_value(char c)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    const std::size_t at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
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
        tolvane::append_utf8(out, high ? 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00) : u);
    }
    return out;
}

} // namespace phonesim
