#pragma once
// A small pull parser for the large parts of a workbook (worksheets, shared strings), read
// piece by piece so that memory stays bounded whatever the part's size. It accepts the
// XML that spreadsheet programs write: UTF-8, no document type declaration (refused, so
// neither external entities nor entity expansion can happen), the five predefined
// entities and character references. Element names are compared without their prefix.
// Malformed or truncated input raises FormatError with the given prefix.
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::xlsx {

// Bytes of one part, in order. read() returns 0 at the end.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // How many bytes the source expects to give, when it knows; 0 otherwise.
    virtual std::size_t size_hint() const { return 0; }
};

// Whether a name equals a literal; the length is known at compile time, so this stays
// a few instructions in the hot loops.
template <std::size_t N> inline bool is(std::string_view name, const char (&literal)[N])
{
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

class XmlStream {
public:
    enum class Event { start, end, text, end_of_document };

    // error_prefix starts every failure message (it names the file and the part).
    XmlStream(ByteSource& source, std::string error_prefix);

    // The next event. A self-closing element gives start, then end. Views handed out
    // below stay valid until the next call.
    Event next();

    // Local name of the element of a start or end event.
    std::string_view name() const { return name_; }
    // Decoded value of the start tag's attribute with that local name; empty when absent.
    std::string attribute(std::string_view local_name) const;
    bool has_attribute(std::string_view local_name) const;
    // Decodes the attribute into out (cleared first); false when it is absent.
    bool read_attribute(std::string_view local_name, std::string& out) const;
    // Appends the decoded characters of a text event (line ends normalised to \n).
    void append_text(std::string& out) const;

    // Right after a start event: when the input goes on with a child element `name`
    // written as <name>text</name> (no attributes, nothing but text inside), appends the
    // text, decoded, to `out` and goes past that element's end tag: true. Otherwise nothing
    // changes: false, and the child comes as events. A shortcut for the commonest cell text.
    bool take_text_element(std::string_view name, std::string& out);

    [[noreturn]] void fail(const std::string& what) const;

private:
    struct Attribute {
        std::string_view local_name;
        std::string_view raw_value;
    };

    bool more();
    char at(std::size_t offset) { return pos_ + offset < size_ ? data_[pos_ + offset] : at_after_reading(offset); }
    char at_after_reading(std::size_t offset);
    std::size_t find(std::string_view what, std::size_t from);
    void parse_start_tag();
    // Parses the start tag at pos_ if it lies whole in the buffer: the offset of its '>'
    // from pos_, or npos when more input is needed.
    std::size_t parse_tag_in_buffer();
    void parse_end_tag();
    void skip_declaration_or_instruction();
    void decode(std::string_view raw, std::string& out) const;

    std::string_view buffered() const { return std::string_view(data_.get(), size_); }

    ByteSource& source_;
    std::string error_prefix_;
    // The unread input is [pos_, size_) of data_; filled without zeroing first.
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    bool source_done_ = false;
    bool seen_root_ = false;
    bool at_start_ = true;
    bool pending_end_ = false;
    bool text_is_raw_ = false;
    std::string_view name_;
    std::string_view text_;
    std::vector<Attribute> attributes_;
    std::string_view open_candidate_; // qualified name of the start tag just parsed
    // Qualified names of the open elements, one after the other.
    std::string open_names_;
    std::vector<std::size_t> open_starts_;
    std::size_t consumed_ = 0; // bytes dropped from the front of data_, for messages
};

} // namespace tolvane::xlsx
