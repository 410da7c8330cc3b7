#include "formats/html_digest.h"

#include "formats/html_nesting.h"
#include "formats/utf8.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

// The white space that Python's str.strip() and Unicode's White_Space property agree on;
// release notes typed in Chinese editors carry no-break and ideographic spaces.
bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that ends `text` and its code point; 0 when invalid.
std::size_t decode_back(std::string_view text, char32_t& code)
{
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        const auto lead = static_cast<unsigned char>(text[text.size() - length]);
        if ((lead & 0xC0) == 0x80)
            continue;
        return decode_utf8_front(text.substr(text.size() - length), code) == length ? length : 0;
    }
    return 0;
}

bool is_digest_tag(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_H4:
        return true;
    default:
        return false;
    }
}

bool is_element(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_text(const GumboNode* node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE;
}

bool class_list_has(const char* classes, std::string_view wanted)
{
    std::string_view rest(classes);
    const char* const space = " \t\n\f\r";
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(space);
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(space), rest.size());
        if (rest.substr(0, end) == wanted)
            return true;
        rest.remove_prefix(end);
    }
    return false;
}

const GumboVector* children_of(const GumboNode* node)
{
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    return is_element(node) ? &node->v.element.children : nullptr;
}

// Visits the nodes below `root` (not `root` itself) in document order, an element before
// its contents. Iterative: pages nest deeper than a thread's stack would like.
template <typename Visit> void for_each_descendant(const GumboNode* root, Visit&& visit)
{
    const GumboVector* top = children_of(root);
    if (!top)
        return;
    struct Frame {
        const GumboVector* children;
        unsigned int next;
    };
    std::vector<Frame> stack { { top, 0 } };
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.children->length) {
            stack.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
        if (!visit(node))
            return;
        if (const GumboVector* children = children_of(node); children && children->length > 0)
            stack.push_back({ children, 0 });
    }
}

const GumboNode* find_container(const GumboNode* document)
{
    const GumboNode* by_id = nullptr;
    const GumboNode* by_class = nullptr;
    for_each_descendant(document, [&](const GumboNode* node) {
        if (!is_element(node) || node->v.element.tag != GUMBO_TAG_DIV)
            return true;
        const GumboVector* attributes = &node->v.element.attributes;
        if (const GumboAttribute* cls = gumbo_get_attribute(attributes, "class");
            cls && class_list_has(cls->value, "entry-content")) {
            by_class = node;
            return false;
        }
        if (!by_id) {
            const GumboAttribute* id = gumbo_get_attribute(attributes, "id");
            if (id && std::strcmp(id->value, "content") == 0)
                by_id = node;
        }
        return true;
    });
    return by_class ? by_class : by_id;
}

// Cuts `text` after `max_characters` code points, marking the cut with "…"; true when it
// was cut.
bool cut_after(std::string& text, std::size_t max_characters)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters++ == max_characters) {
            text.resize(i);
            text += "…";
            return true;
        }
    }
    return false;
}

// The element's text pieces, trimmed and joined, up to the entry's length: the walk stops
// there, so an element around a whole page costs no more than a short one.
std::string element_text(const GumboNode* element)
{
    std::string text;
    for_each_descendant(element, [&](const GumboNode* node) {
        if (is_text(node))
            text += trim_unicode_space(node->v.text.text);
        return text.size() <= 4 * digest_entry_length || !cut_after(text, digest_entry_length);
    });
    cut_after(text, digest_entry_length);
    return text;
}

struct OutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

using Output = std::unique_ptr<GumboOutput, OutputDeleter>;

Output parse(std::string_view html)
{
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are only counted, never shown; recording them costs time on big pages.
    options.max_errors = 0;
    return Output(gumbo_parse_with_options(&options, html.data(), html.size()));
}

std::optional<std::string> digest_of(const GumboOutput* output, std::size_t max_entries)
{
    if (!output)
        return std::nullopt;
    const GumboNode* container = find_container(output->document);
    if (!container)
        return std::nullopt;
    std::string digest;
    std::size_t entries = 0;
    for_each_descendant(container, [&](const GumboNode* node) {
        if (entries >= max_entries)
            return false;
        if (!is_element(node) || !is_digest_tag(node->v.element.tag))
            return true;
        if (entries > 0)
            digest += '\n';
        if (node->v.element.tag == GUMBO_TAG_H4 || node->v.element.tag == GUMBO_TAG_LI)
            digest += '\n';
        digest += element_text(node);
        ++entries;
        return true;
    });
    return digest;
}

// Where, from `from` on, the page may spell the class "entry-content": the words
// themselves, or a numeric character reference to one of their characters (a parser
// decodes those in attribute values; no named reference stands for an ASCII letter or
// the hyphen). npos when nowhere.
std::size_t find_class_mention(std::string_view page, std::size_t from)
{
    if (from >= page.size())
        return std::string_view::npos;
    static constexpr std::string_view words = "entry-content";
    static const std::boyer_moore_horspool_searcher searcher(words.begin(), words.end());
    const auto hit = std::search(page.begin() + static_cast<std::ptrdiff_t>(from), page.end(), searcher);
    const std::size_t literal
        = hit == page.end() ? std::string_view::npos : static_cast<std::size_t>(hit - page.begin());
    const std::size_t end = std::min(literal, page.size());
    for (std::size_t amp = page.find('&', from); amp < end; amp = page.find('&', amp + 1)) {
        std::size_t i = amp + 1;
        if (i >= page.size() || page[i] != '#')
            continue;
        const bool hex = ++i < page.size() && (page[i] == 'x' || page[i] == 'X');
        i += hex ? 1 : 0;
        unsigned long value = 0;
        std::size_t digits = 0;
        for (; i < page.size() && value <= 0x10FFFF; ++i, ++digits) {
            const char c = page[i];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                break;
            value = value * (hex ? 16 : 10) + digit;
        }
        if (digits > 0 && value < 0x80 && words.find(static_cast<char>(value)) != std::string_view::npos)
            return amp;
    }
    return literal;
}

bool is_hazard_tag(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

bool holds_raw_text(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

// Whether the markup after the first `input_size` bytes of a page, of which `output` is
// the parse, can change the digest that `output` gives. `rest`: the page after them. What
// later markup does to a tree: it adds nodes to the open elements, after everything in
// them; it moves what is inside an open formatting element (b, i, a, ...) under a copy of
// it when that element is closed out of order; it moves content out of an open table in
// front of it; and a frameset may replace the whole body while no text was seen. So the
// digest is settled when the container cannot change (one found by its class, or one
// found by its id where no class can follow), its first entries (all of them, if fewer)
// have closed, no digest-formatting element, table, select, template, svg or math is
// open, and the body has text.
bool settled(const GumboOutput* output, std::size_t input_size, std::string_view rest, std::size_t max_entries)
{
    if (!output)
        return false;
    const GumboNode* container = find_container(output->document);
    if (!container)
        return false;
    const auto open
        = [input_size](const GumboNode* element) { return element->v.element.end_pos.offset >= input_size; };
    const GumboAttribute* cls = gumbo_get_attribute(&container->v.element.attributes, "class");
    if (!(cls && class_list_has(cls->value, "entry-content")) && find_class_mention(rest, 0) != std::string_view::npos)
        return false;
    std::size_t entries = 0;
    bool entries_closed = true;
    for_each_descendant(container, [&](const GumboNode* node) {
        if (entries >= max_entries)
            return false;
        if (is_element(node) && is_digest_tag(node->v.element.tag)) {
            ++entries;
            entries_closed = !open(node);
        }
        return entries_closed;
    });
    if (!entries_closed || (entries < max_entries && open(container)))
        return false;
    const GumboNode* body = nullptr;
    const GumboVector& children = output->root->v.element.children;
    for (unsigned int i = 0; i < children.length; ++i) {
        const auto* node = static_cast<const GumboNode*>(children.data[i]);
        if (is_element(node) && node->v.element.tag == GUMBO_TAG_BODY)
            body = node;
    }
    if (!body)
        return false;
    bool hazard = false;
    bool text = false;
    for_each_descendant(body, [&](const GumboNode* node) {
        if (is_element(node))
            hazard = open(node) && (node->type == GUMBO_NODE_TEMPLATE || is_hazard_tag(node->v.element.tag));
        else if (node->type == GUMBO_NODE_TEXT && is_element(node->parent))
            text = text || !holds_raw_text(node->parent->v.element.tag);
        return !hazard;
    });
    return !hazard && text;
}

bool is_space_byte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The value of attribute `wanted` (lower case) in a start tag's text, as written; nothing
// when the tag has none. The first of repeated attributes counts, as for a parser.
std::optional<std::string_view> attribute_value(std::string_view tag, std::string_view wanted)
{
    std::size_t i = 1;
    while (i < tag.size() && !is_space_byte(tag[i]) && tag[i] != '/' && tag[i] != '>')
        ++i;
    while (i < tag.size()) {
        while (i < tag.size() && (is_space_byte(tag[i]) || tag[i] == '/'))
            ++i;
        if (i >= tag.size() || tag[i] == '>')
            return std::nullopt;
        const std::size_t name_start = i;
        while (i < tag.size() && !is_space_byte(tag[i]) && tag[i] != '/' && tag[i] != '>'
            && (tag[i] != '=' || i == name_start))
            ++i;
        const std::string_view name = tag.substr(name_start, i - name_start);
        while (i < tag.size() && is_space_byte(tag[i]))
            ++i;
        std::string_view value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && is_space_byte(tag[i]))
                ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const std::size_t close = std::min(tag.find(quote, i), tag.size());
                value = tag.substr(i, close - i);
                i = close + 1;
            } else {
                const std::size_t value_start = i;
                while (i < tag.size() && !is_space_byte(tag[i]) && tag[i] != '>')
                    ++i;
                value = tag.substr(value_start, i - value_start);
            }
        }
        if (name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
            }))
            return value;
    }
    return std::nullopt;
}

// `value` with its numeric character references to ASCII characters decoded (the only
// ones that can spell a class name; the rest stay as written).
std::string with_numeric_references_decoded(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '&' || i + 2 >= value.size() || value[i + 1] != '#') {
            out += value[i++];
            continue;
        }
        const bool hex = value[i + 2] == 'x' || value[i + 2] == 'X';
        std::size_t j = i + (hex ? 3 : 2);
        unsigned value_of = 0;
        const std::size_t digits = j;
        for (; j < value.size() && value_of < 0x80; ++j) {
            const char c = value[j];
            if (c >= '0' && c <= '9')
                value_of = value_of * (hex ? 16 : 10) + static_cast<unsigned>(c - '0');
            else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                value_of = value_of * 16 + static_cast<unsigned>((c | 0x20) - 'a' + 10);
            else
                break;
        }
        if (j == digits || value_of >= 0x80) {
            out += value[i++];
            continue;
        }
        out += static_cast<char>(value_of);
        i = j < value.size() && value[j] == ';' ? j + 1 : j;
    }
    return out;
}

bool is_digest_name(std::string_view name)
{
    return name == "p" || name == "li" || name == "b" || name == "strong" || name == "i" || name == "u" || name == "h4";
}

bool is_hazard_name(std::string_view name)
{
    static constexpr std::string_view names[] = { "b", "i", "u", "strong", "table", "tbody", "thead", "tfoot", "tr",
        "td", "th", "caption", "colgroup", "select", "template", "svg", "math" };
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Follows the tokenizer pass and stops it where, by its own reckoning of the tree, the
// digest is settled (the conditions of settled() above). It only proposes: the parse of
// what it kept is checked.
class SettleWatcher final : public NestingWatcher {
public:
    SettleWatcher(std::string_view page, std::size_t max_entries)
        : page_(page)
        , max_entries_(max_entries)
    {
    }

    void opened(std::string_view name, std::string_view tag, std::size_t depth) override
    {
        if (open_.size() < depth)
            open_.resize(depth);
        std::uint8_t& flags = open_[depth - 1];
        flags = 0;
        if (name == "div" && !by_class_)
            consider_container(tag, depth, flags);
        if (is_hazard_name(name)) {
            flags |= hazard;
            ++hazards_;
        }
        if (name == "select") {
            // A parser drops the start tags it meets inside a select, but for a few.
            flags |= select;
            ++selects_;
        }
        if (container_ > 0 && !container_closed_ && depth > container_ && entries_ < max_entries_ && selects_ == 0
            && is_digest_name(name)) {
            flags |= entry;
            ++entries_;
            ++open_entries_;
        }
    }

    void closed(std::size_t depth) override
    {
        const std::uint8_t flags = open_[depth - 1];
        open_entries_ -= (flags & entry) ? 1 : 0;
        hazards_ -= (flags & hazard) ? 1 : 0;
        selects_ -= (flags & select) ? 1 : 0;
        if (flags & container)
            container_closed_ = true;
    }

    void text(std::string_view text) override
    {
        if (container_ > 0 && !text_)
            text_ = std::any_of(text.begin(), text.end(), [](char c) { return !is_space_byte(c); });
    }

    bool enough(std::size_t offset) override
    {
        if (container_ == 0 || hazards_ > 0 || !text_)
            return false;
        if (!((entries_ >= max_entries_ && open_entries_ == 0) || container_closed_))
            return false;
        if (by_class_)
            return true;
        if (mention_ == std::string_view::npos || mention_ < offset)
            mention_ = find_class_mention(page_, offset);
        return mention_ == std::string_view::npos;
    }

private:
    static constexpr std::uint8_t entry = 1;
    static constexpr std::uint8_t hazard = 2;
    static constexpr std::uint8_t container = 4;
    static constexpr std::uint8_t select = 8;

    void consider_container(std::string_view tag, std::size_t depth, std::uint8_t& flags)
    {
        const auto cls = attribute_value(tag, "class");
        if (cls && class_list_has(with_numeric_references_decoded(*cls).c_str(), "entry-content")) {
            // The first div of that class wins over one with the id, wherever it stands.
            for (std::uint8_t& open : open_)
                open &= static_cast<std::uint8_t>(~(entry | container));
            by_class_ = true;
        } else if (container_ > 0 || attribute_value(tag, "id") != "content") {
            return;
        }
        container_ = depth;
        container_closed_ = false;
        entries_ = 0;
        open_entries_ = 0;
        flags |= container;
    }

    std::string_view page_;
    std::size_t max_entries_;
    std::vector<std::uint8_t> open_; // per depth, of the open elements
    std::size_t container_ = 0; // its depth; 0 before one is found
    bool by_class_ = false;
    bool container_closed_ = false;
    std::size_t entries_ = 0;
    std::size_t open_entries_ = 0;
    std::size_t hazards_ = 0;
    std::size_t selects_ = 0;
    bool text_ = false;
    std::size_t mention_ = std::string_view::npos;
};

// The digest of the page that `cutter` cuts, from the parse of the part a watcher found
// enough when that part is settled, else from the whole page's. `to_utf8` decodes a part
// of the page (none: the page is UTF-8).
std::optional<std::string> digest_stopping_early(
    std::string_view page, std::size_t max_entries, const PrefixDecoder& to_utf8)
{
    NestingCutter cutter(page);
    SettleWatcher watcher(page, max_entries);
    const bool stopped = cutter.cut(&watcher);
    const std::size_t read = cutter.offset();
    // Decoding changes only bytes that are not ASCII, never where the tags are: the cut of
    // the page's bytes serves for its text unless decoding changed them.
    std::string decoded;
    const NestingCut* cut = &cutter.result();
    NestingCut decoded_cut;
    if (to_utf8) {
        decoded = to_utf8(page.substr(0, read));
        if (decoded != page.substr(0, read)) {
            decoded_cut = cut_deep_nesting(decoded);
            cut = &decoded_cut;
        }
    }
    if (stopped) {
        Output output = parse(cut->html);
        if (settled(output.get(), cut->html.size(), page.substr(read), max_entries))
            return digest_of(output.get(), max_entries);
        if (!to_utf8) {
            cutter.cut();
            return digest_of(parse(cutter.result().html).get(), max_entries);
        }
        return html_digest_of_whole_page(to_utf8(page), max_entries);
    }
    return digest_of(parse(cut->html).get(), max_entries);
}

} // namespace

std::string_view trim_unicode_space(std::string_view text)
{
    char32_t code = 0;
    while (std::size_t length = decode_utf8_front(text, code)) {
        if (!is_unicode_space(code))
            break;
        text.remove_prefix(length);
    }
    while (std::size_t length = decode_back(text, code)) {
        if (!is_unicode_space(code))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::optional<std::string> html_digest(std::string_view utf8_html, std::size_t max_entries)
{
    return digest_stopping_early(utf8_html, max_entries, nullptr);
}

std::optional<std::string> html_digest(std::string_view page, std::size_t max_entries, const PrefixDecoder& to_utf8)
{
    return digest_stopping_early(page, max_entries, to_utf8);
}

std::optional<std::string> html_digest_of_whole_page(std::string_view utf8_html, std::size_t max_entries)
{
    return digest_of(parse(cut_deep_nesting(utf8_html).html).get(), max_entries);
}

} // namespace tolvane
