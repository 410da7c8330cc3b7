#pragma once
// Text as the shell types it with `input text`, as pure functions: plainly (printable ASCII
// only), or encoded for Appium Settings' UnicodeIME, which decodes modified UTF-7 and
// commits the characters, so any text (Chinese, emoji, quotes, '%') arrives as given. The
// pieces are quoted for sh by the caller.
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Modified UTF-7 as IMAP writes mailbox names and the UnicodeIME reads it: printable ASCII
// (0x20-0x7e) as it is, "&" as "&-", every other character as modified base64 (',' for
// '/', no padding) of its UTF-16 between "&" and "-". Throws DeviceError when the text is
// not valid UTF-8.
std::string encode_modified_utf7(std::string_view utf8);

// The pieces of encoded text, one `input text` each: blanks as "%s" (`input text` turns
// them into blanks), a break wherever a literal '%' meets an 's' (which `input text` would
// take for a blank), and no piece longer than max_piece bytes (old devices refuse longer
// commands). A long run of base64 is cut only between characters, as runs of their own.
std::vector<std::string> unicode_input_pieces(std::string_view text, std::size_t max_piece = 1000);

// The steps that type text with plain `input text`, without the UnicodeIME: a piece for
// `input text`, or a key code (Enter for a line break, Tab). Throws DeviceError with a
// Chinese message when the text holds a character that `input text` cannot type
// (anything outside printable ASCII).
struct InputStep {
    std::string text; // for `input text`, already encoded (blanks as %s)
    int keycode = 0; // when text is empty
};
std::vector<InputStep> plain_input_steps(std::string_view text);

} // namespace tolvane
