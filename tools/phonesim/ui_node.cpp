#include "ui_node.h"

#include <algorithm>
#include <cstdint>

namespace phonesim {

Rect Rect::clipped(const Rect& to) const
{
    return Rect { std::max(x1, to.x1), std::max(y1, to.y1), std::min(x2, to.x2), std::min(y2, to.y2) };
}

UiNode& UiNode::add(std::string child_cls, Rect child_bounds, std::string child_id, std::string child_text)
{
    UiNode& child = children.emplace_back();
    child.cls = std::move(child_cls);
    child.pkg = pkg;
    child.bounds = child_bounds;
    child.id = std::move(child_id);
    child.text = std::move(child_text);
    return child;
}

std::shared_ptr<UiNode> make_window(std::string package, Rect bounds)
{
    auto root = std::make_shared<UiNode>();
    root->pkg = std::move(package);
    root->bounds = bounds;
    return root;
}

namespace {

void forget_actions(UiNode& n)
{
    n.action = nullptr;
    n.outside = nullptr;
    for (UiNode& c : n.children)
        forget_actions(c);
}

// Decodes one UTF-8 sequence; returns its length, or 0 when it is malformed.
std::size_t utf8_length(std::string_view s, std::size_t i, std::uint32_t& cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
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

void attr(std::string& out, const char* name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    append_xml_escaped(out, value);
    out += '"';
}

// The dump's <node> or the page source's element named after the class, with the
// attributes in the order each writes them.
void write_node(std::string& out, const UiNode& n, int index, bool source)
{
    const std::string name = source ? element_name_of(n.cls) : "node";
    out += '<' + name + " index=\"" + std::to_string(index) + "\"";
    if (source) {
        attr(out, "package", n.pkg);
        attr(out, "class", n.cls);
    }
    attr(out, "text", n.text);
    attr(out, "resource-id", n.id);
    if (!source) {
        attr(out, "class", n.cls);
        attr(out, "package", n.pkg);
    }
    attr(out, "content-desc", n.desc);
    const std::pair<const char*, bool> flags[] = { { "checkable", n.checkable }, { "checked", n.checked },
        { "clickable", n.clickable }, { "enabled", n.enabled }, { "focusable", n.focusable }, { "focused", n.focused },
        { "scrollable", n.scrollable }, { "long-clickable", n.long_clickable }, { "password", n.password },
        { "selected", n.selected } };
    for (const auto& [flag, value] : flags)
        out += std::string(" ") + flag + (value ? "=\"true\"" : "=\"false\"");
    attr(out, "bounds", bounds_text(n.bounds));
    if (source)
        out += " displayed=\"true\"";
    if (n.children.empty()) {
        out += " />";
        return;
    }
    out += '>';
    int i = 0;
    for (const UiNode& c : n.children)
        write_node(out, c, i++, source);
    out += "</" + name + '>';
}

} // namespace

std::string bounds_text(const Rect& r)
{
    return "[" + std::to_string(r.x1) + "," + std::to_string(r.y1) + "][" + std::to_string(r.x2) + ","
        + std::to_string(r.y2) + "]";
}

namespace {

void cut_to(UiNode& n, const Rect* area)
{
    if (area)
        n.bounds = n.bounds.clipped(*area);
    const Rect* inner = n.clips ? &n.bounds : area;
    if (inner)
        n.children.remove_if([&](const UiNode& c) { return c.bounds.clipped(*inner).empty(); });
    for (UiNode& c : n.children)
        cut_to(c, inner);
}

} // namespace

void cut_to_lists(UiNode& root)
{
    cut_to(root, nullptr);
}

std::shared_ptr<UiNode> copy_for_reading(const UiNode& root)
{
    auto copy = std::make_shared<UiNode>(root);
    forget_actions(*copy);
    return copy;
}

void append_xml_escaped(std::string& out, std::string_view value)
{
    for (std::size_t i = 0; i < value.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8_length(value, i, cp);
        if (len == 0 || !valid_xml_char(cp)) {
            out += '.';
            i += len == 0 ? 1 : len;
            continue;
        }
        const char c = value[i];
        const char* escaped = c == '&' ? "&amp;"
            : c == '<'                 ? "&lt;"
            : c == '>'                 ? "&gt;"
            : c == '"'                 ? "&quot;"
            : c == '\''                ? "&apos;"
            : c == '\t'                ? "&#9;"
            : c == '\n'                ? "&#10;"
            : c == '\r'                ? "&#13;"
                                       : nullptr;
        if (escaped)
            out += escaped;
        else
            out.append(value, i, len);
        i += len;
    }
}

std::string element_name_of(std::string_view cls)
{
    std::string name;
    bool dot = false;
    for (char c : cls) {
        if (c == ' ' || c == '\t')
            continue;
        if (c == '$' || c == '@' || c == '#' || c == '&')
            c = '.';
        if (c == '.') {
            dot = !name.empty();
            continue;
        }
        if (dot)
            name += '.';
        dot = false;
        name += c;
    }
    return name.empty() ? "android.view.View" : name;
}

std::string to_dump_xml(const UiNode& root)
{
    std::string out = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">";
    write_node(out, root, 0, false);
    return out + "</hierarchy>";
}

std::string to_source_xml(const UiNode& root, int width, int height)
{
    std::string out = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<hierarchy index=\"0\" "
                      "class=\"hierarchy\" rotation=\"0\" width=\""
        + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">";
    write_node(out, root, 0, true);
    return out + "</hierarchy>";
}

} // namespace phonesim
