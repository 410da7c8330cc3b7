#pragma once
// A small, exact INI reader. Values are literal: nothing is expanded, no inline comments,
// no line-length limit. Rules:
//  - "[name]" opens a section; section names are case-sensitive;
//  - "key = value" or "key: value" (the first "=" or ":" separates); blanks around key and
//    value are dropped; keys are matched case-insensitively (stored in lower case);
//  - lines whose first non-blank character is "#" or ";" are comments; blank lines are skipped;
//  - line breaks may be LF, CR LF or CR; a UTF-8 byte-order mark at the start is skipped.
// The text must be UTF-8, or UTF-16 with its byte-order mark (Notepad's "Unicode"), which is
// read as its UTF-8 equivalent. Malformed input (a key outside any section, a line that is
// neither a header, a comment nor a key, a key twice in one section) is a FormatError.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The text of a file as UTF-8: UTF-16 (little- or big-endian) that begins with its
// byte-order mark is converted, the mark dropped; any other bytes are returned unchanged.
// `was_utf16` (optional) tells which. Throws FormatError when the UTF-16 is broken (an odd
// number of bytes, a surrogate without its partner).
std::string text_as_utf8(const std::string& bytes, const std::string& origin, bool* was_utf16 = nullptr);

class IniDocument {
public:
    // Parses the text; `origin` (a file name) goes into error messages.
    static IniDocument parse(const std::string& text, const std::string& origin);

    bool has_section(const std::string& name) const;
    // The value of key (any letter case) in section, if present.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    std::vector<std::string> sections() const;
    // The keys of section (lower case, sorted); empty when there is no such section.
    std::vector<std::string> keys(const std::string& section) const;

private:
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections_;
};

} // namespace tolvane
