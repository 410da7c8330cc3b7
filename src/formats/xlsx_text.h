#pragma once
// Small text rules of workbook markup: XML white space around values, and whole numbers
// or decimals that must fill the value exactly.
#include <charconv>
#include <string_view>

namespace tolvane::xlsx {

inline std::string_view trim_xml_space(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// True when the trimmed text is a number of type T and nothing else.
template <typename T> bool parse_whole(std::string_view text, T& value)
{
    text = trim_xml_space(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace tolvane::xlsx
