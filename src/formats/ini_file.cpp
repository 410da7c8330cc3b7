#include "formats/ini_file.h"

#include "formats/utf8.h"
#include "platform/error.h"

#include <algorithm>

namespace tolvane {

namespace {

std::string trim_blanks(const std::string& text)
{
    const char* blanks = " \t\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); });
    return text;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

} // namespace

std::string text_as_utf8(const std::string& bytes, const std::string& origin, bool* was_utf16)
{
    const bool little = bytes.starts_with("\xFF\xFE");
    const bool big = bytes.starts_with("\xFE\xFF");
    if (was_utf16)
        *was_utf16 = little || big;
    if (!little && !big)
        return bytes;
    if (bytes.size() % 2 != 0)
        throw FormatError("文件的 UTF-16 编码不完整（字节数为奇数）：" + origin);
    const auto unit_at = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (second << 8 | first) : (first << 8 | second);
    };
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        char32_t code = unit_at(i);
        if (code >= 0xDC00 && code <= 0xDFFF)
            throw FormatError("文件的 UTF-16 编码有误（第 " + std::to_string(i) + " 字节处）：" + origin);
        if (code >= 0xD800 && code <= 0xDBFF) {
            const char32_t low = i + 3 < bytes.size() ? unit_at(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                throw FormatError("文件的 UTF-16 编码有误（第 " + std::to_string(i) + " 字节处）：" + origin);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(text, code);
    }
    return text;
}

IniDocument IniDocument::parse(const std::string& raw, const std::string& origin)
{
    std::string text = text_as_utf8(raw, origin);
    if (!is_valid_utf8(text))
        throw FormatError("文件不是 UTF-8 编码：" + origin);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);

    IniDocument document;
    std::map<std::string, std::string>* section = nullptr;
    std::string section_name;
    int number = 0;
    for (const auto& line : split_lines(text)) {
        ++number;
        std::string stripped = trim_blanks(line);
        if (stripped.empty() || stripped[0] == '#' || stripped[0] == ';')
            continue;
        auto where = [&] { return origin + " 第 " + std::to_string(number) + " 行"; };
        if (stripped[0] == '[') {
            auto close = stripped.rfind(']');
            if (close == std::string::npos || close < 2)
                throw FormatError("无法解析的节标题：" + where());
            section_name = stripped.substr(1, close - 1);
            auto existing = std::find_if(document.sections_.begin(), document.sections_.end(),
                [&](const auto& s) { return s.first == section_name; });
            if (existing != document.sections_.end())
                throw FormatError("节 [" + section_name + "] 重复出现：" + where());
            document.sections_.emplace_back(section_name, std::map<std::string, std::string> {});
            section = &document.sections_.back().second;
            continue;
        }
        auto separator = stripped.find_first_of("=:");
        if (separator == std::string::npos)
            throw FormatError("无法解析的行（缺少 = 或 :）：" + where());
        if (!section)
            throw FormatError("键值出现在任何节之前：" + where());
        std::string key = ascii_lower(trim_blanks(stripped.substr(0, separator)));
        if (key.empty())
            throw FormatError("缺少键名：" + where());
        std::string value = trim_blanks(stripped.substr(separator + 1));
        if (!section->emplace(key, value).second)
            throw FormatError("键 " + key + " 在节 [" + section_name + "] 中重复出现：" + where());
    }
    return document;
}

bool IniDocument::has_section(const std::string& name) const
{
    return std::any_of(sections_.begin(), sections_.end(), [&](const auto& s) { return s.first == name; });
}

std::optional<std::string> IniDocument::value(const std::string& section, const std::string& key) const
{
    for (const auto& [name, values] : sections_) {
        if (name != section)
            continue;
        auto found = values.find(ascii_lower(key));
        if (found != values.end())
            return found->second;
    }
    return std::nullopt;
}

std::vector<std::string> IniDocument::sections() const
{
    std::vector<std::string> names;
    for (const auto& s : sections_)
        names.push_back(s.first);
    return names;
}

std::vector<std::string> IniDocument::keys(const std::string& section) const
{
    std::vector<std::string> names;
    for (const auto& [name, values] : sections_) {
        if (name != section)
            continue;
        for (const auto& entry : values)
            names.push_back(entry.first);
    }
    return names;
}

} // namespace tolvane
