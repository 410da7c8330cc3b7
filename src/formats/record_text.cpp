#include "formats/record_text.h"

#include <cstdio>

namespace tolvane {

std::string quote_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buffer[5];
                std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '\'';
    return out;
}

std::string to_record_text(const RecordValue& value)
{
    struct Writer {
        std::string operator()(const std::string& text) const { return quote_text(text); }
        std::string operator()(bool flag) const { return flag ? "True" : "False"; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(const Record& record) const { return to_record_text(record); }
    };
    return std::visit(Writer {}, value.value);
}

std::string to_record_text(const Record& record)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : record) {
        if (!first)
            out += ", ";
        first = false;
        out += quote_text(name);
        out += ": ";
        out += to_record_text(value);
    }
    out += '}';
    return out;
}

} // namespace tolvane
