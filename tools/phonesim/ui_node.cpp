#include "ui_node.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace phonesim {

Rect Rect::clipped(const Rect& to) const
{
    return Rect { std::max(x1, to.x1), std::max(y1, to.y1), std::min(x2, to.x2), std::min(y2, to.y2) };
}

// The nodes of one tree, in blocks that are made as the tree grows and freed with it.
class UiArena {
public:
    UiArena() = default;
    UiArena(const UiArena&) = delete;
    UiArena& operator=(const UiArena&) = delete;
    ~UiArena()
    {
        for (std::size_t b = blocks_.size(); b-- > 0;) {
            const std::size_t count = b + 1 == blocks_.size() ? used_ : block_nodes;
            for (std::size_t i = count; i-- > 0;)
                blocks_[b]->at(i)->~UiNode();
        }
    }

    UiNode& make()
    {
        if (blocks_.empty() || used_ == block_nodes) {
            blocks_.push_back(std::unique_ptr<Block>(new Block)); // left uninitialised
            used_ = 0;
        }
        UiNode* n = new (blocks_.back()->at(used_)) UiNode();
        ++used_;
        n->arena_ = this;
        return *n;
    }

private:
    static constexpr std::size_t block_nodes = 64;
    struct Block {
        alignas(UiNode) std::byte bytes[block_nodes * sizeof(UiNode)];
        UiNode* at(std::size_t i) { return reinterpret_cast<UiNode*>(bytes + i * sizeof(UiNode)); }
    };
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t used_ = 0;
};

std::shared_ptr<UiNode> make_ui_tree(std::string_view package)
{
    auto arena = std::make_shared<UiArena>();
    UiNode& root = arena->make();
    root.pkg = package;
    return std::shared_ptr<UiNode>(arena, &root);
}

UiNode& UiNode::add(std::string_view child_cls, Rect child_bounds, std::string_view child_id, std::string child_text)
{
    UiNode& child = arena_->make();
    child.cls = child_cls;
    child.pkg = pkg;
    child.bounds = child_bounds;
    child.id = child_id;
    child.text = std::move(child_text);
    child.previous_ = children.last_;
    if (children.last_)
        children.last_->next_ = &child;
    else
        children.first_ = &child;
    children.last_ = &child;
    ++children.size_;
    return child;
}

namespace {

// Decodes one UTF-8 sequence; returns its length, or 0 when it is malformed.
std::size_t utf8_length(std::string_view s, std::size_t i, std::uint32_t& cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size())
        return 0;
    cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 2)
            return 0;
        cp = (cp << 6) | (d & 0x3f);
    }
    return len;
}

bool valid_xml_char(std::uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
        || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Writes into one string through a plain pointer. Callers ask for room first, once per
// node with a bound of all that the node writes, so the writes themselves check nothing.
class Writer {
public:
    // `expect`: the bytes the caller expects to write, room made at once.
    Writer(std::string& out, std::size_t expect)
        : out_(out)
    {
        const std::size_t at = out_.size();
        out_.resize(std::max(out_.capacity(), at + expect));
        p_ = out_.data() + at;
        end_ = out_.data() + out_.size();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

    void room(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - p_) < n)
            grow(n);
    }
    template <std::size_t N> void lit(const char (&s)[N])
    {
        std::memcpy(p_, s, N - 1);
        p_ += N - 1;
    }
    void raw(std::string_view v)
    {
        if (v.empty())
            return; // an empty view may have no data at all, which memcpy must not get
        std::memcpy(p_, v.data(), v.size());
        p_ += v.size();
    }
    void put(char c) { *p_++ = c; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - out_.data()); }
    // Writes again `n` bytes written before at `from`.
    void repeat(std::size_t from, std::size_t n)
    {
        std::memcpy(p_, out_.data() + from, n);
        p_ += n;
    }
    void num(int v)
    {
        if (v < 0) {
            *p_++ = '-';
            v = -v; // bounds are screen coordinates, far from the int limits
        }
        const int digits = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : v < 100000 ? 5 : 10;
        if (digits == 10) {
            char buf[12];
            const auto len = static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%d", v));
            raw({ buf, len });
            return;
        }
        char* at = p_ + digits;
        p_ = at;
        do {
            *--at = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
    }

private:
    void grow(std::size_t n)
    {
        const auto at = static_cast<std::size_t>(p_ - out_.data());
        out_.resize(std::max(out_.size() * 2, at + n));
        p_ = out_.data() + at;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* p_;
    char* end_;
};

// The most bytes an escaped value takes: "&quot;" for one byte.
constexpr std::size_t escaped_max(std::size_t n)
{
    return 6 * n;
}

// Bytes that need a look of their own when escaping: controls, non-ASCII, markup and the
// backslash (for JSON).
constexpr auto special_bytes = [] {
    std::array<bool, 256> t {};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)]
            = c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\\';
    return t;
}();

bool plain(std::string_view value)
{
    for (char c : value)
        if (special_bytes[static_cast<unsigned char>(c)])
            return false;
    return true;
}

// The XML escaping of an attribute value; `Json`: then also as the characters of a JSON
// string, which for escaped XML only changes the backslash and the tab.
template <bool Json> void write_escaped(Writer& w, std::string_view value)
{
    // Most values need nothing: plain ASCII without markup is copied in one go.
    if (plain(value)) {
        w.raw(value);
        return;
    }
    // Bytes that pass as they are (valid UTF-8 of valid characters) are copied in runs.
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8_length(value, i, cp);
        const char c = value[i];
        const bool passes = len > 1
            ? valid_xml_char(cp)
            : len == 1 && cp >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' && c != '\\';
        if (passes) {
            i += len;
            continue;
        }
        w.raw(value.substr(run, i - run));
        if (len == 0 || !valid_xml_char(cp)) {
            w.put('.');
        } else {
            switch (c) {
            case '&':
                w.lit("&amp;");
                break;
            case '<':
                w.lit("&lt;");
                break;
            case '>':
                w.lit("&gt;");
                break;
            case '"':
                w.lit("&quot;");
                break;
            case '\'':
                w.lit("&apos;");
                break;
            case '\n':
                w.lit("&#10;");
                break;
            case '\r':
                w.lit("&#13;");
                break;
            case '\\':
                if (Json)
                    w.lit("\\\\");
                else
                    w.put('\\');
                break;
            case '\t':
                if (Json)
                    w.lit("\\t");
                else
                    w.put('\t');
                break;
            default:
                w.put(c);
            }
        }
        i += len == 0 ? 1 : len;
        run = i;
    }
    w.raw(value.substr(run));
}

// A dotted name of letters, digits and '_' is its own element name, as class names are.
bool plain_name(std::string_view cls)
{
    if (cls.empty() || cls.front() == '.' || cls.back() == '.')
        return false;
    char before = 0;
    for (char c : cls) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word && (c != '.' || before == '.'))
            return false;
        before = c;
    }
    return true;
}

// Writes the element name of a class (see element_name_of) without making a string.
template <bool Json> void write_element_name(Writer& w, std::string_view cls)
{
    if (plain_name(cls)) {
        w.raw(cls);
        return;
    }
    bool any = false;
    std::size_t dots = 0; // dots held back: written only before a later character
    for (char c : cls) {
        if (c == ' ' || c == '\t')
            continue;
        if (c == '$' || c == '@' || c == '#' || c == '&')
            c = '.';
        if (c == '.') {
            if (any)
                dots = 1;
            continue;
        }
        if (dots > 0)
            w.put('.');
        dots = 0;
        any = true;
        const auto u = static_cast<unsigned char>(c);
        if (Json && (c == '"' || c == '\\' || u < 0x20)) {
            // Class names are identifiers; anything else is escaped as JSON would.
            std::string escaped;
            append_json_escaped(escaped, std::string_view(&c, 1));
            w.raw(escaped);
        } else {
            w.put(c);
        }
    }
    if (!any)
        w.lit("android.view.View");
}

// The attribute quote: a plain quote in XML, an escaped one inside a JSON string.
template <bool Json> struct Q;
template <> struct Q<false> {
    static constexpr char open[] = "=\"";
    static constexpr char close[] = "\"";
};
template <> struct Q<true> {
    static constexpr char open[] = "=\\\"";
    static constexpr char close[] = "\\\"";
};

// `name` with its leading space, a literal: all fixed text is copied with lengths known
// at compile time, which needs no call to memcpy.
template <bool Json, std::size_t N> void write_attr(Writer& w, const char (&name)[N], std::string_view value)
{
    w.lit(name);
    w.lit(Q<Json>::open);
    write_escaped<Json>(w, value);
    w.lit(Q<Json>::close);
}

// The ten flags of a node, five at a time: each half is one of 32 texts made once.
template <bool Json> struct FlagTexts {
    static constexpr const char* names[10] = { " checkable", " checked", " clickable", " enabled", " focusable",
        " focused", " scrollable", " long-clickable", " password", " selected" };
    std::array<std::string, 32> halves[2];
    FlagTexts()
    {
        for (int half = 0; half < 2; ++half)
            for (int bits = 0; bits < 32; ++bits) {
                std::string& t = halves[half][static_cast<std::size_t>(bits)];
                for (int k = 0; k < 5; ++k) {
                    t += names[half * 5 + k];
                    t += Q<Json>::open;
                    t += (bits >> k) & 1 ? "true" : "false";
                    t += Q<Json>::close;
                }
            }
    }
    static const FlagTexts& get()
    {
        static const FlagTexts texts;
        return texts;
    }
};

template <bool Json> void write_flags_and_bounds(Writer& w, const UiNode& n)
{
    const unsigned first = unsigned(n.checkable) | unsigned(n.checked) << 1 | unsigned(n.clickable) << 2
        | unsigned(n.enabled) << 3 | unsigned(n.focusable) << 4;
    const unsigned second = unsigned(n.focused) | unsigned(n.scrollable) << 1 | unsigned(n.long_clickable) << 2
        | unsigned(n.password) << 3 | unsigned(n.selected) << 4;
    const FlagTexts<Json>& texts = FlagTexts<Json>::get();
    w.raw(texts.halves[0][first]);
    w.raw(texts.halves[1][second]);
    w.lit(" bounds");
    w.lit(Q<Json>::open);
    w.put('[');
    w.num(n.bounds.x1);
    w.put(',');
    w.num(n.bounds.y1);
    w.lit("][");
    w.num(n.bounds.x2);
    w.put(',');
    w.num(n.bounds.y2);
    w.put(']');
    w.lit(Q<Json>::close);
}

// The three texts a node is written into: uiautomator's dump, and the automation server's
// page source as XML or as the characters of a JSON string.
enum class Form { dump, source_xml, source_json };

// The words of a node that come from its class, package and resource id alone: names from
// the apps' code, repeated across the nodes of a tree and across trees. Each thread makes
// them once for each combination it meets and writes them again as they are. A slot is
// checked against the names themselves, not only their addresses.
struct FixedWords {
    std::string cls, pkg, id;
    bool made = false;
    // The words one after the other. Dump: before the content description. Page source:
    // the element's opening up to its index, then from the index to the text, then from
    // the text to the content description, then the closing tag.
    std::string text;
    std::array<std::size_t, 3> ends {};

    std::string_view word(std::size_t k) const
    {
        const std::size_t from = k == 0 ? 0 : ends[k - 1];
        return std::string_view(text).substr(from, (k < ends.size() ? ends[k] : text.size()) - from);
    }
};

template <Form F> void make_fixed_words(FixedWords& f, const UiNode& n)
{
    constexpr bool Json = F == Form::source_json;
    f.cls.assign(n.cls);
    f.pkg.assign(n.pkg);
    f.id.assign(n.id);
    f.made = true;
    f.text.clear();
    Writer w(f.text, 64 + 2 * n.cls.size() + escaped_max(n.cls.size() + n.pkg.size() + n.id.size()));
    if constexpr (F == Form::dump) {
        w.lit("\" resource-id=\"");
        write_escaped<false>(w, n.id);
        w.lit("\" class=\"");
        write_escaped<false>(w, n.cls);
        w.lit("\" package=\"");
        write_escaped<false>(w, n.pkg);
        w.lit("\" content-desc=\"");
        f.ends = { w.offset(), w.offset(), w.offset() };
    } else {
        w.put('<');
        const std::size_t name_at = w.offset();
        write_element_name<Json>(w, n.cls);
        const std::size_t name_size = w.offset() - name_at;
        w.lit(" index");
        w.lit(Q<Json>::open);
        f.ends[0] = w.offset();
        w.lit(Q<Json>::close);
        write_attr<Json>(w, " package", n.pkg);
        write_attr<Json>(w, " class", n.cls);
        w.lit(" text");
        w.lit(Q<Json>::open);
        f.ends[1] = w.offset();
        w.lit(Q<Json>::close);
        w.lit(" resource-id");
        w.lit(Q<Json>::open);
        write_escaped<Json>(w, n.id);
        w.lit(Q<Json>::close);
        w.lit(" content-desc");
        w.lit(Q<Json>::open);
        f.ends[2] = w.offset();
        w.lit("</");
        w.repeat(name_at, name_size);
        w.put('>');
    }
}

template <Form F> const FixedWords& fixed_words(const UiNode& n)
{
    static constexpr std::size_t slots = 256;
    thread_local std::array<FixedWords, slots> table;
    const auto address = [](std::string_view v) { return reinterpret_cast<std::uintptr_t>(v.data()) + v.size(); };
    const std::uint64_t key
        = (address(n.cls) * 0x9E3779B97F4A7C15ull) ^ (address(n.id) * 0xC2B2AE3D27D4EB4Full) ^ address(n.pkg);
    FixedWords& f = table[(key ^ (key >> 29)) % slots];
    if (!f.made || f.cls != n.cls || f.id != n.id || f.pkg != n.pkg)
        make_fixed_words<F>(f, n);
    return f;
}

// A bound of what one node writes besides its children: the fixed text of its attributes
// (about 330 bytes in JSON form), numbers, and its values escaped.
std::size_t node_room(const UiNode& n)
{
    return 512 + 2 * n.cls.size()
        + escaped_max(n.text.size() + n.desc.size() + n.id.size() + n.cls.size() + n.pkg.size());
}

void dump_node(Writer& w, const UiNode& n, int index)
{
    w.room(node_room(n));
    const FixedWords& words = fixed_words<Form::dump>(n);
    w.lit("<node index=\"");
    w.num(index);
    w.lit("\" text=\"");
    write_escaped<false>(w, n.text);
    w.raw(words.text);
    write_escaped<false>(w, n.desc);
    w.put('"');
    write_flags_and_bounds<false>(w, n);
    if (n.children.empty()) {
        w.lit(" />");
        return;
    }
    w.put('>');
    int i = 0;
    for (const UiNode& c : n.children)
        dump_node(w, c, i++);
    w.room(8);
    w.lit("</node>");
}

template <bool Json> void source_node(Writer& w, const UiNode& n, int index)
{
    w.room(node_room(n));
    const FixedWords& words = fixed_words < Json ? Form::source_json : Form::source_xml > (n);
    w.raw(words.word(0));
    w.num(index);
    w.raw(words.word(1));
    write_escaped<Json>(w, n.text);
    w.raw(words.word(2));
    write_escaped<Json>(w, n.desc);
    w.lit(Q<Json>::close);
    write_flags_and_bounds<Json>(w, n);
    w.lit(" displayed");
    w.lit(Q<Json>::open);
    w.lit("true");
    w.lit(Q<Json>::close);
    if (n.children.empty()) {
        w.lit(" />");
        return;
    }
    w.put('>');
    int i = 0;
    for (const UiNode& c : n.children)
        source_node<Json>(w, c, i++);
    // Asked again: a child may have taken the slot of this node's words meanwhile.
    const std::string_view close = fixed_words < Json ? Form::source_json : Form::source_xml > (n).word(3);
    w.room(close.size());
    w.raw(close);
}

template <bool Json> void write_source(std::string& out, const UiNode& root, int width, int height)
{
    Writer w(out, 64 * 1024);
    w.room(256);
    if (Json)
        w.lit("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\\r\\n<hierarchy index=\\\"0\\\" "
              "class=\\\"hierarchy\\\" rotation=\\\"0\\\" width=\\\"");
    else
        w.lit("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<hierarchy index=\"0\" class=\"hierarchy\" "
              "rotation=\"0\" width=\"");
    w.num(width);
    w.lit(Q<Json>::close);
    w.lit(" height");
    w.lit(Q<Json>::open);
    w.num(height);
    w.lit(Q<Json>::close);
    w.put('>');
    source_node<Json>(w, root, 0);
    w.room(16);
    w.lit("</hierarchy>");
}

} // namespace

void append_xml_escaped(std::string& out, std::string_view value)
{
    Writer w(out, escaped_max(value.size()));
    write_escaped<false>(w, value);
}

void append_json_escaped(std::string& out, std::string_view text)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
        }
    }
    out.append(text, run, std::string_view::npos);
}

std::string element_name_of(std::string_view cls)
{
    std::string name;
    {
        Writer w(name, cls.size() + 20);
        write_element_name<false>(w, cls);
    }
    return name;
}

std::string to_dump_xml(const UiNode& root)
{
    std::string out;
    {
        Writer w(out, 64 * 1024);
        w.room(128);
        w.lit("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">");
        dump_node(w, root, 0);
        w.room(16);
        w.lit("</hierarchy>");
    }
    return out;
}

std::string to_source_xml(const UiNode& root, int width, int height)
{
    std::string out;
    write_source<false>(out, root, width, height);
    return out;
}

void append_source_json(std::string& out, const UiNode& root, int width, int height)
{
    write_source<true>(out, root, width, height);
}

} // namespace phonesim
