#pragma once
// Excel's escapes inside cell text: a character written as _xHHHH_ (control characters,
// and a literal "_x0041_" written as "_x005F_x0041_"). A pair of surrogate escapes is one
// character; a lone surrogate becomes U+FFFD.
#include <string>

namespace tolvane::xlsx {

// Replaces every escape in `text` by the character it stands for.
void decode_escapes(std::string& text);

} // namespace tolvane::xlsx
