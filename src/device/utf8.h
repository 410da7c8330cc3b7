#pragma once
// UTF-8 to and from code points, for the texts the device layer encodes (typed text) and
// decodes (an APK's manifest strings).
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The code points of the text; nothing when it is not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u32string> decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);

} // namespace tolvane
