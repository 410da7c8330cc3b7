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
// Only what the digest shows is parsed: a tokenizer pass finds where the rest of the page
// can no longer change it (the container settled, its first entries closed, nothing open
// that later markup could rebuild around them) and the parser gets the page up to there.
// The parse of that part is checked for the same conditions; where they do not hold, the
// whole page is parsed. So the digest is always that of the whole page, and on a real page
// its cost does not grow with what follows the entries.
//
// Plain C++, no Qt: the caller decodes the page into UTF-8, or tells how (below).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr std::size_t digest_entry_limit = 20;
inline constexpr std::size_t digest_entry_length = 1000;

// The digest of a UTF-8 page, or nothing when the page has no content container.
// Invalid UTF-8 is tolerated (the parser replaces it).
std::optional<std::string> html_digest(std::string_view utf8_html, std::size_t max_entries = digest_entry_limit);

// Turns a stretch from the page's start, which ends in an ASCII character, into UTF-8.
using PrefixDecoder = std::function<std::string(std::string_view)>;

// The same for a page still in its own encoding, one that keeps ASCII characters as single
// bytes of their own (UTF-8 that may hold invalid bytes, GB18030, ...): only the part that
// is parsed gets decoded.
std::optional<std::string> html_digest(std::string_view page, std::size_t max_entries, const PrefixDecoder& to_utf8);

// The digest from a parse of the whole page, without stopping early: what html_digest
// must always equal.
std::optional<std::string> html_digest_of_whole_page(
    std::string_view utf8_html, std::size_t max_entries = digest_entry_limit);

// `text` without Unicode white space (the space, tabs and line ends, the no-break space,
// the ideographic space, ...) at either end. Bytes that are not valid UTF-8 are kept.
std::string_view trim_unicode_space(std::string_view text);

} // namespace tolvane
