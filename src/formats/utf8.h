#pragma once
// UTF-8 helpers shared by the readers: encoding one code point, decoding the first one of
// a text, and checking a whole text. Plain functions, no state.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Appends `code` (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t code);

// Length of the well-formed UTF-8 sequence at the front of `text` and its code point;
// 0 when the text is empty or starts with bytes that are not such a sequence (overlong
// forms and surrogates included).
std::size_t decode_utf8_front(std::string_view text, char32_t& code);

// The code points of the text; nothing when it is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

} // namespace tolvane
