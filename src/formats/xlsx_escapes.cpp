#include "formats/xlsx_escapes.h"

#include "formats/utf8.h"

#include <string_view>

namespace tolvane::xlsx {

namespace {

// The UTF-16 unit of the escape at the front of `text`, if one is there.
bool escape_at(std::string_view text, char32_t& unit)
{
    if (text.size() < 7 || text[0] != '_' || text[1] != 'x' || text[6] != '_')
        return false;
    unit = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const char c = text[i];
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<char32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<char32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<char32_t>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

} // namespace

void decode_escapes(std::string& text)
{
    if (text.find("_x") == std::string::npos)
        return;
    const std::string_view in(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t unit;
        if (!escape_at(in.substr(i), unit)) {
            out += in[i++];
            continue;
        }
        i += 7;
        char32_t low;
        if (unit >= 0xD800 && unit <= 0xDBFF && escape_at(in.substr(i), low) && low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        append_utf8(out, unit);
    }
    text.swap(out);
}

} // namespace tolvane::xlsx
