#include "formats/html_digest.h"

#include "formats/html_nesting.h"
#include "formats/utf8.h"

#include <gumbo.h>

#include <cstring>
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
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are only counted, never shown; recording them costs time on big pages.
    options.max_errors = 0;
    const NestingCut cut = cut_deep_nesting(utf8_html);
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&options, cut.html.data(), cut.html.size()));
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

} // namespace tolvane
