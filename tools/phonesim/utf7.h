#pragma once
// Modified UTF-7 (RFC 3501's mailbox names), as Appium Settings' UnicodeIME decodes what
// it is typed: printable ASCII stands for itself, "&-" is "&", and "&...-" holds UTF-16BE
// in base64 with ',' for '/' and no padding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

// One shifted run, from its '&' to its '-' inclusive, as UTF-8; nothing when it is not
// valid modified UTF-7 (the IME then commits the run as it was typed).
std::optional<std::string> decode_modified_utf7_run(const std::string& run);

// UTF-16 code units (what the run holds, and what an APK's manifest strings are) as UTF-8;
// nothing when a surrogate stands alone.
std::optional<std::string> utf16_to_utf8(const std::vector<std::uint16_t>& units);

} // namespace phonesim
