#include "formats/xlsx_xml_stream.h"

#include "formats/utf8.h"
#include "formats/xml_names.h"
#include "platform/error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace tolvane::xlsx {

namespace {

constexpr std::size_t chunk_size = 64 * 1024;
constexpr std::size_t min_read = chunk_size / 4;
// No single tag or run of text in a workbook comes near this; a part that has one is
// refused rather than buffered without end.
constexpr std::size_t max_token = 32 * 1024 * 1024;
constexpr std::size_t max_depth = 256;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What each byte may be in a name: tags are scanned a byte at a time, so one look-up
// stands in for the comparisons.
constexpr unsigned char name_start = 1;
constexpr unsigned char name_char = 2;

constexpr std::array<unsigned char, 256> name_classes = [] {
    std::array<unsigned char, 256> classes {};
    for (unsigned u = 0; u < 256; ++u) {
        const bool start = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
        const bool other = (u >= '0' && u <= '9') || u == '-' || u == '.';
        classes[u] = static_cast<unsigned char>((start ? name_start | name_char : 0) | (other ? name_char : 0));
    }
    return classes;
}();

bool is_name_start(char c)
{
    return name_classes[static_cast<unsigned char>(c)] & name_start;
}

bool is_name_char(char c)
{
    return name_classes[static_cast<unsigned char>(c)] & name_char;
}

// Short names differ mostly in their first character; this keeps libc out of the loop.
bool same(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Writes `code` (at most U+10FFFF) as UTF-8 at `out`; the bytes written.
std::size_t encode_utf8(char32_t code, char* out)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// The decimal digits at the front of the eight bytes at `text` (at most seven are read) and
// their value, found a word at a time.
std::pair<std::size_t, std::uint32_t> leading_decimal(const char* text)
{
    std::uint64_t chunk;
    std::memcpy(&chunk, text, 8);
    if constexpr (std::endian::native == std::endian::big)
        chunk = __builtin_bswap64(chunk);
    // Byte by byte, the character less '0': a digit leaves 0 to 9; anything else sets the
    // byte's high bit here or after adding 0x76 (a borrow or a carry only reaches the bytes
    // after the first non-digit, which are not looked at).
    const std::uint64_t less_zero = chunk - 0x3030303030303030ull;
    const std::uint64_t not_digit = (less_zero | (less_zero + 0x7676767676767676ull)) & 0x8080808080808080ull;
    const std::size_t count = not_digit ? static_cast<std::size_t>(std::countr_zero(not_digit)) / 8 : 8;
    const std::size_t digits = std::min<std::size_t>(count, 7);
    if (digits == 0)
        return { 0, 0 };
    // The digits to the high bytes, leading zeros below them, then pairs, fours and eights
    // of digits combined.
    std::uint64_t v = (less_zero << (8 * (8 - digits)));
    v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    return { digits, static_cast<std::uint32_t>(v) };
}

bool is_xml_char(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

XmlStream::XmlStream(ByteSource& source, std::string error_prefix)
    : source_(source)
    , error_prefix_(std::move(error_prefix))
{
}

void XmlStream::fail(const std::string& what) const
{
    throw FormatError(error_prefix_ + what + "（在该部件第 " + std::to_string(consumed_ + pos_) + " 字节附近）");
}

bool XmlStream::more()
{
    if (source_done_)
        return false;
    if (pos_ > 0) {
        std::memmove(data_.get(), data_.get() + pos_, size_ - pos_);
        size_ -= pos_;
        consumed_ += pos_;
        pos_ = 0;
    }
    if (size_ > max_token)
        fail("含有过长的元素或文本，无法读取");
    // The room behind the unread rest is filled; the buffer grows only when a token takes
    // most of it, so a part of any length costs one chunk of buffer (fresh pages are dear).
    if (capacity_ - size_ < min_read) {
        const std::size_t capacity = std::max(capacity_ * 2, size_ + chunk_size);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    const std::size_t got = source_.read(data_.get() + size_, capacity_ - size_);
    size_ += got;
    if (got == 0) {
        source_done_ = true;
        return false;
    }
    return true;
}

char XmlStream::at_after_reading(std::size_t offset)
{
    while (pos_ + offset >= size_) {
        if (!more())
            fail("不完整：XML 在中途结束，文件可能没有保存完或已损坏");
    }
    return data_[pos_ + offset];
}

std::size_t XmlStream::find(std::string_view what, std::size_t from)
{
    for (;;) {
        if (what.size() == 1) {
            // Most searches end within a few bytes (the end of a tag, a short value): look
            // there by hand first, and hand long runs of text to memchr.
            const char* const start = data_.get() + pos_;
            const char* const end = data_.get() + size_;
            const char* p = start + from;
            for (const char* near = std::min(end, p + 16); p < near; ++p) {
                if (*p == what[0])
                    return static_cast<std::size_t>(p - start);
            }
            if (p < end) {
                if (const void* hit = std::memchr(p, what[0], static_cast<std::size_t>(end - p)))
                    return static_cast<std::size_t>(static_cast<const char*>(hit) - start);
            }
        } else if (const auto found = buffered().substr(pos_).find(what, from); found != std::string_view::npos) {
            return found;
        }
        const std::size_t have = size_ - pos_;
        from = have >= what.size() ? have - what.size() + 1 : 0;
        if (!more())
            return std::string_view::npos;
    }
}

XmlStream::Event XmlStream::next()
{
    if (pending_end_) {
        pending_end_ = false;
        return Event::end;
    }
    attributes_.clear();
    for (;;) {
        if (pos_ == size_ && !more()) {
            if (!open_starts_.empty() || !seen_root_)
                fail("不完整：XML 在中途结束，文件可能没有保存完或已损坏");
            return Event::end_of_document;
        }
        if (at_start_) {
            at_start_ = false;
            if (at(0) == '\xEF' && at(1) == '\xBB' && at(2) == '\xBF')
                pos_ += 3;
            else if ((at(0) == '\xFE' && at(1) == '\xFF') || (at(0) == '\xFF' && at(1) == '\xFE'))
                fail("使用了不支持的 UTF-16 编码");
            continue;
        }
        if (data_[pos_] != '<') {
            std::size_t end = find("<", 0);
            if (end == std::string_view::npos)
                end = size_ - pos_;
            text_ = buffered().substr(pos_, end);
            pos_ += end;
            if (open_starts_.empty()) {
                for (char c : text_) {
                    if (!is_space(c))
                        fail("格式错误：根元素之外有文本");
                }
                continue;
            }
            text_is_raw_ = false;
            return Event::text;
        }
        const char second = at(1);
        if (second == '/') {
            parse_end_tag();
            return Event::end;
        }
        if (second == '?') {
            skip_declaration_or_instruction();
            continue;
        }
        if (second == '!') {
            if (at(2) == '-' && at(3) == '-') {
                const auto end = find("-->", 4);
                if (end == std::string_view::npos)
                    fail("不完整：注释没有结束");
                pos_ += end + 3;
                continue;
            }
            static constexpr std::string_view cdata = "<![CDATA[";
            static constexpr std::string_view doctype = "<!DOCTYPE";
            bool is_cdata = true;
            bool is_doctype = true;
            for (std::size_t i = 2; i < cdata.size(); ++i) {
                const char c = at(i);
                is_cdata = is_cdata && c == cdata[i];
                is_doctype = is_doctype && i < doctype.size() && c == doctype[i];
            }
            if (is_doctype)
                fail("含有文档类型声明（DOCTYPE）。正常的工作簿没有它，它可能用来读取外部文件或制造实体膨胀，为安全起见"
                     "拒绝读取");
            if (!is_cdata || open_starts_.empty())
                fail("格式错误：无法识别的 <! 标记");
            const auto end = find("]]>", cdata.size());
            if (end == std::string_view::npos)
                fail("不完整：CDATA 段没有结束");
            text_ = buffered().substr(pos_ + cdata.size(), end - cdata.size());
            pos_ += end + 3;
            text_is_raw_ = true;
            return Event::text;
        }
        parse_start_tag();
        return Event::start;
    }
}

void XmlStream::skip_declaration_or_instruction()
{
    const auto end = find("?>", 2);
    if (end == std::string_view::npos)
        fail("不完整：处理指令没有结束");
    const std::string_view body = buffered().substr(pos_ + 2, end - 2);
    pos_ += end + 2;
    if (body.substr(0, 4) != "xml " && body.substr(0, 4) != "xml\t")
        return;
    const auto key = body.find("encoding");
    if (key == std::string_view::npos)
        return;
    const auto quote = body.find_first_of("\"'", key);
    if (quote == std::string_view::npos)
        return;
    const auto close = body.find(body[quote], quote + 1);
    std::string encoding(body.substr(quote + 1, close == std::string_view::npos ? 0 : close - quote - 1));
    for (char& c : encoding)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (encoding != "utf-8" && encoding != "utf8")
        fail("使用了不支持的编码 " + encoding);
}

void XmlStream::parse_start_tag()
{
    if (open_starts_.empty() && seen_root_)
        fail("格式错误：有不止一个根元素");
    // The tag is parsed where it lies in the buffer; when it runs past the end of what has
    // been read, more is read and the tag parsed again from its start.
    std::size_t k;
    while ((k = parse_tag_in_buffer()) == std::string_view::npos) {
        if (!more())
            fail("不完整：XML 在中途结束，文件可能没有保存完或已损坏");
    }
    const std::string_view qualified = open_candidate_;
    pos_ += k + 1;
    seen_root_ = true;
    if (pending_end_)
        return;
    if (open_starts_.size() >= max_depth)
        fail("格式错误：元素嵌套过深");
    open_starts_.push_back(open_names_.size());
    open_names_.append(qualified);
}

std::size_t XmlStream::parse_tag_in_buffer()
{
    const std::string_view tag = buffered().substr(pos_);
    const std::size_t n = tag.size();
    constexpr auto more_needed = std::string_view::npos;
    attributes_.clear();

    std::size_t i = 1;
    if (i >= n)
        return more_needed;
    if (!is_name_start(tag[i]))
        fail("格式错误：元素名不合法");
    std::size_t name_local = 1;
    while (i < n && is_name_char(tag[i])) {
        if (tag[i] == ':')
            name_local = i + 1;
        ++i;
    }
    const std::size_t name_end = i;

    for (;;) {
        const std::size_t before = i;
        while (i < n && is_space(tag[i]))
            ++i;
        if (i >= n)
            return more_needed;
        if (tag[i] == '>') {
            pending_end_ = false;
            break;
        }
        if (tag[i] == '/') {
            if (i + 1 >= n)
                return more_needed;
            if (tag[i + 1] != '>')
                fail("格式错误：属性不合法");
            pending_end_ = true;
            ++i;
            break;
        }
        if (i == before || !is_name_start(tag[i]))
            fail("格式错误：属性不合法");
        std::size_t name_start = i;
        while (i < n && is_name_char(tag[i])) {
            if (tag[i] == ':')
                name_start = i + 1; // only the local part is kept
            ++i;
        }
        const std::size_t attribute_name_end = i;
        while (i < n && is_space(tag[i]))
            ++i;
        if (i >= n)
            return more_needed;
        if (tag[i] != '=')
            fail("格式错误：属性缺少值");
        ++i;
        while (i < n && is_space(tag[i]))
            ++i;
        if (i >= n)
            return more_needed;
        if (tag[i] != '"' && tag[i] != '\'')
            fail("格式错误：属性值缺少引号");
        const char quote = tag[i++];
        const std::size_t value_start = i;
        while (i < n && tag[i] != quote)
            ++i;
        if (i >= n)
            return more_needed;
        attributes_.push_back(
            { tag.substr(name_start, attribute_name_end - name_start), tag.substr(value_start, i - value_start) });
        ++i;
    }
    name_ = tag.substr(name_local, name_end - name_local);
    open_candidate_ = tag.substr(1, name_end - 1);
    return i;
}

void XmlStream::parse_end_tag()
{
    if (!open_starts_.empty()) {
        // The usual case: the end tag of the innermost open element, written as it opened,
        // with its '>' already read.
        const std::string_view open = std::string_view(open_names_).substr(open_starts_.back());
        const std::size_t close = pos_ + 2 + open.size();
        if (close < size_ && data_[close] == '>'
            && std::memcmp(data_.get() + pos_ + 2, open.data(), open.size()) == 0) {
            name_ = local_name(buffered().substr(pos_ + 2, open.size()));
            pos_ = close + 1;
            open_names_.resize(open_starts_.back());
            open_starts_.pop_back();
            return;
        }
    }
    const std::size_t k = find(">", 2);
    if (k == std::string_view::npos)
        fail("不完整：XML 在中途结束，文件可能没有保存完或已损坏");
    std::string_view qualified = buffered().substr(pos_ + 2, k - 2);
    pos_ += k + 1;
    while (!qualified.empty() && is_space(qualified.back()))
        qualified.remove_suffix(1);
    if (open_starts_.empty() || !same(std::string_view(open_names_).substr(open_starts_.back()), qualified))
        fail("格式错误：结束标记 </" + std::string(qualified) + "> 与开始标记不配对");
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
    name_ = local_name(qualified);
}

bool XmlStream::has_attribute(std::string_view local_name) const
{
    for (const auto& a : attributes_) {
        if (same(a.local_name, local_name))
            return true;
    }
    return false;
}

bool XmlStream::read_attribute(std::string_view local_name, std::string& out) const
{
    out.clear();
    for (const auto& a : attributes_) {
        if (same(a.local_name, local_name)) {
            decode(a.raw_value, out);
            return true;
        }
    }
    return false;
}

std::string XmlStream::attribute(std::string_view local_name) const
{
    std::string out;
    for (const auto& a : attributes_) {
        if (same(a.local_name, local_name)) {
            decode(a.raw_value, out);
            break;
        }
    }
    return out;
}

void XmlStream::append_text(std::string& out) const
{
    if (text_is_raw_) {
        // Line ends are normalised in CDATA too.
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == '\r') {
                out += '\n';
                if (i + 1 < text_.size() && text_[i + 1] == '\n')
                    ++i;
            } else {
                out += text_[i];
            }
        }
        return;
    }
    decode(text_, out);
}

bool XmlStream::take_text_element(std::string_view name, std::string& out)
{
    if (pending_end_)
        return false;
    // All of it must lie in what has been read; an element cut by the buffer's end takes the
    // ordinary way.
    const std::string_view rest = buffered().substr(pos_);
    const std::size_t open = name.size() + 2;
    if (rest.size() < 2 * open + 1 || rest[0] != '<' || rest[open - 1] != '>' || rest.substr(1, name.size()) != name)
        return false;
    const std::size_t text_end = rest.find('<', open);
    if (text_end == std::string_view::npos || rest.size() - text_end < open + 1 || rest[text_end + 1] != '/'
        || rest.substr(text_end + 2, name.size()) != name || rest[text_end + 2 + name.size()] != '>')
        return false;
    decode(rest.substr(open, text_end - open), out);
    pos_ += text_end + open + 1;
    return true;
}

namespace {

// Copies a run of characters that need no work, from p (no '&' or CR) on.
inline void copy_plain(const char*& p, const char* const end, char*& o)
{
    // A run of plain characters: the next one that needs work is looked for by hand
    // nearby (between references), by memchr further on (long cell texts).
    const char* special = p + 1;
    for (const char* near = std::min(end, p + 16); special < near && *special != '&' && *special != '\r';)
        ++special;
    if (special == p + 16 && special < end) {
        const auto* amp = static_cast<const char*>(std::memchr(special, '&', static_cast<std::size_t>(end - special)));
        const char* limit = amp ? amp : end;
        const auto* cr
            = static_cast<const char*>(std::memchr(special, '\r', static_cast<std::size_t>(limit - special)));
        special = cr ? cr : limit;
    }
    std::memcpy(o, p, static_cast<std::size_t>(special - p));
    o += special - p;
    p = special;
}

// Decodes a run of "&#DDDDD;" references from p on; stops at anything else.
inline void decode_cjk_run(const char*& p, const char* const end, char*& o)
{
    // The five-digit references of CJK text, a word at a time.
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        constexpr std::uint64_t frame = 0x3B00000000002326ull; // '&', '#', five digits, ';'
        constexpr std::uint64_t frame_mask = 0xFF0000000000FFFFull;
        constexpr std::uint64_t digit_bytes = 0x00FFFFFFFFFF0000ull;
        // The digits less '0', with '0' in place of the frame's bytes so that no borrow
        // reaches them; a byte that is no digit gets its high bit set here or after
        // adding 0x76.
        const std::uint64_t digits
            = ((word & digit_bytes) | (0x3030303030303030ull & ~digit_bytes)) - 0x3030303030303030ull;
        if (((word & frame_mask) ^ frame) | ((digits | (digits + 0x7676767676767676ull)) & 0x8080808080808080ull))
            return;
        // The five digits to the top bytes, then combined as in leading_decimal().
        std::uint64_t v = digits << 8;
        v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
        const auto value = static_cast<std::uint32_t>(v);
        // Three bytes of UTF-8 for U+0800 to U+FFFD but the surrogates; the rest takes
        // the general way below, which decodes or refuses it.
        if (value - 0x800 >= 0xD800 - 0x800 && (value < 0xE000 || value > 0xFFFD))
            return;
        // Four bytes are written and three kept: the text never outgrows its markup, so
        // the fourth lies in the room made above.
        std::uint32_t bytes = 0x008080E0u | (value >> 12) | ((value >> 6 & 0x3F) << 8) | ((value & 0x3F) << 16);
        if constexpr (std::endian::native == std::endian::big)
            bytes = __builtin_bswap32(bytes);
        std::memcpy(o, &bytes, 4);
        o += 3;
        p += 8;
    }
}

// Decodes the reference at p ('&') into o and goes past it; what is wrong, when it is none.
inline std::optional<std::string> decode_reference(const char*& p, const char* const end, char*& o)
{
    if (p + 1 < end && p[1] == '#') {
        // A character reference, decimal or hexadecimal.
        const bool hex = p + 2 < end && p[2] == 'x';
        const char* q = p + (hex ? 3 : 2);
        const char* const digits = q;
        char32_t value = 0;
        if (!hex && end - q >= 8) {
            // Decimal, as writers put them: the digits of eight bytes at once.
            const auto [digits_read, decimal] = leading_decimal(q);
            q += digits_read;
            value = decimal;
        }
        for (; q < end && *q != ';'; ++q) {
            unsigned digit = static_cast<unsigned char>(*q) - '0';
            if (digit > 9) {
                const unsigned letter = (static_cast<unsigned char>(*q) | 0x20) - 'a';
                if (!hex || letter > 5)
                    return "格式错误：字符引用不合法";
                digit = letter + 10;
            }
            value = value * (hex ? 16 : 10) + digit;
            if (value > 0x10FFFF)
                return "格式错误：字符引用超出范围";
        }
        if (q == end)
            return "格式错误：“&” 后没有合法的实体";
        if (q == digits)
            return "格式错误：字符引用不合法";
        if (!is_xml_char(value))
            return "格式错误：字符引用超出范围";
        o += encode_utf8(value, o);
        p = q + 1;
        return std::nullopt;
    }
    const auto semicolon
        = static_cast<const char*>(std::memchr(p, ';', std::min<std::size_t>(static_cast<std::size_t>(end - p), 13)));
    if (!semicolon)
        return "格式错误：“&” 后没有合法的实体";
    const std::string_view entity(p + 1, static_cast<std::size_t>(semicolon - p - 1));
    p = semicolon + 1;
    if (entity == "lt")
        *o++ = '<';
    else if (entity == "gt")
        *o++ = '>';
    else if (entity == "amp")
        *o++ = '&';
    else if (entity == "quot")
        *o++ = '"';
    else if (entity == "apos")
        *o++ = '\'';
    else // Without a document type declaration no other entity can be defined.
        return "引用了未定义的实体 &" + std::string(entity) + ";";
    return std::nullopt;
}

} // namespace

void XmlStream::decode(std::string_view raw, std::string& out) const
{
    // Decoded text is never longer than its markup (a reference is longer than the UTF-8
    // of its character, a CR LF becomes one byte): the room is made once, and the
    // characters are written straight into it. Writers that put every non-ASCII character
    // as a reference (openpyxl) make most of a text references.
    if (raw.size() <= 16 && std::none_of(raw.begin(), raw.end(), [](char c) { return c == '&' || c == '\r'; })) {
        out.append(raw); // attribute values, numbers: nothing to decode
        return;
    }
    const std::size_t base = out.size();
    out.resize(base + raw.size());
    char* o = out.data() + base;
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p < end) {
        if (*p != '&' && *p != '\r') {
            copy_plain(p, end, o);
        } else if (*p == '\r') {
            *o++ = '\n';
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else {
            decode_cjk_run(p, end, o);
            if (p < end && *p == '&') {
                if (auto problem = decode_reference(p, end, o))
                    fail(*problem);
            }
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

} // namespace tolvane::xlsx
