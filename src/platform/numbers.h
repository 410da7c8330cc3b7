#pragma once
// Numbers read from text (the command line, the environment, /proc): the whole text must
// be the number, in the C locale, with no blank or sign before it; anything else is none.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace tolvane {

template <typename Number> std::optional<Number> parse_number(std::string_view text)
{
    Number value {};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace tolvane
