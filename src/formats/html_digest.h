#pragma once
// The release-notes digest: a short plain-text summary taken from an HTML page.
//
// The page is parsed leniently (HTML5 tree building, as browsers repair broken markup).
// The content container is the first "div" whose class list holds "entry-content", else
// the first "div" whose id is "content". Inside it, every "p", "li", "b", "strong", "i",
// "u" and "h4" element, at any depth and in document order, gives one entry; an element
// nested in another one gives an entry of its own as well. An entry's text is the
// element's text pieces, each trimmed of Unicode white space, empty ones dropped, joined
// without separator; "h4" and "li" entries begin with a line break. The digest is the
// first `max_entries` entries joined by line breaks; an entry longer than
// digest_entry_length characters is cut there and ends in "…".
//
// Bounded for pages made to hurt: nesting, formatting and element count are cut before the
// parser sees it (formats/html_nesting.h), so time stays linear in the page's size, and
// the digest stays within max_entries × digest_entry_length characters however deeply
// digest elements nest in each other.
//
// Plain C++, no Qt: the caller decodes the page into UTF-8 first.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr std::size_t digest_entry_limit = 20;
inline constexpr std::size_t digest_entry_length = 1000;

// The digest of a UTF-8 page, or nothing when the page has no content container.
// Invalid UTF-8 is tolerated (the parser replaces it).
std::optional<std::string> html_digest(std::string_view utf8_html, std::size_t max_entries = digest_entry_limit);

// `text` without Unicode white space (the space, tabs and line ends, the no-break space,
// the ideographic space, ...) at either end. Bytes that are not valid UTF-8 are kept.
std::string_view trim_unicode_space(std::string_view text);

} // namespace tolvane
