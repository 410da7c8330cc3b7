#pragma once
// Modified UTF-7 (RFC 3501's mailbox names), as Appium Settings' UnicodeIME decodes what
// it is typed: printable ASCII stands for itself, "&-" is "&", and "&...-" holds UTF-16BE
// in base64 with ',' for '/' and no padding.
#include <optional>
#include <string>

namespace phonesim {

// One shifted run, from its '&' to its '-' inclusive, as UTF-8; nothing when it is not
// valid modified UTF-7 (the IME then commits the run as it was typed).
std::optional<std::string> decode_modified_utf7_run(const std::string& run);

} // namespace phonesim
