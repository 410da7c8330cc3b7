#include "ui_node.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace phonesim {

Rect Rect::clipped(const Rect& to) const
{
    return Rect{std::max(x1, to.x1), std::max(y1, to.y1), std::min(x2, to.x2), std::min(y2, to.y2)};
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

namespace {

// Decodes one UTF-8 sequence; returns its length, or 0 when it is malformed.
std::size_t utf8_length(const std::string& s, std::size_t i, std::uint32_t& cp)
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
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

void append_bool(std::string& out, const char* name, bool value)
{
    out += ' ';
    out += name;
    out += value ? "=\"true\"" : "=\"false\"";
}

void append_attr(std::string& out, const char* name, const std::string& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    append_xml_escaped(out, value);
    out += '"';
}

void append_int(std::string& out, int v)
{
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

void append_bounds(std::string& out, const Rect& r)
{
    out += " bounds=\"[";
    append_int(out, r.x1);
    out += ',';
    append_int(out, r.y1);
    out += "][";
    append_int(out, r.x2);
    out += ',';
    append_int(out, r.y2);
    out += "]\"";
}

void append_flags(std::string& out, const UiNode& n)
{
    append_bool(out, "checkable", n.checkable);
    append_bool(out, "checked", n.checked);
    append_bool(out, "clickable", n.clickable);
    append_bool(out, "enabled", n.enabled);
    append_bool(out, "focusable", n.focusable);
    append_bool(out, "focused", n.focused);
    append_bool(out, "scrollable", n.scrollable);
    append_bool(out, "long-clickable", n.long_clickable);
    append_bool(out, "password", n.password);
    append_bool(out, "selected", n.selected);
}

void dump_node(std::string& out, const UiNode& n, int index)
{
    out += "<node index=\"";
    append_int(out, index);
    out += '"';
    append_attr(out, "text", n.text);
    append_attr(out, "resource-id", n.id);
    append_attr(out, "class", n.cls);
    append_attr(out, "package", n.pkg);
    append_attr(out, "content-desc", n.desc);
    append_flags(out, n);
    append_bounds(out, n.bounds);
    if (n.children.empty()) {
        out += " />";
        return;
    }
    out += '>';
    int i = 0;
    for (const UiNode& c : n.children)
        dump_node(out, c, i++);
    out += "</node>";
}

void source_node(std::string& out, const UiNode& n, int index)
{
    const std::string name = element_name_of(n.cls);
    out += '<';
    out += name;
    out += " index=\"";
    append_int(out, index);
    out += '"';
    append_attr(out, "package", n.pkg);
    append_attr(out, "class", n.cls);
    append_attr(out, "text", n.text);
    append_attr(out, "resource-id", n.id);
    append_attr(out, "content-desc", n.desc);
    append_flags(out, n);
    append_bounds(out, n.bounds);
    out += " displayed=\"true\"";
    if (n.children.empty()) {
        out += " />";
        return;
    }
    out += '>';
    int i = 0;
    for (const UiNode& c : n.children)
        source_node(out, c, i++);
    out += "</";
    out += name;
    out += '>';
}

} // namespace

void append_xml_escaped(std::string& out, const std::string& value)
{
    // Most values need nothing: plain ASCII without markup is copied in one go.
    bool plain = true;
    for (unsigned char c : value) {
        if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += value;
        return;
    }
    for (std::size_t i = 0; i < value.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = utf8_length(value, i, cp);
        if (len == 0) {
            out += '.';
            ++i;
            continue;
        }
        if (!valid_xml_char(cp)) {
            out += '.';
        } else if (len > 1) {
            out.append(value, i, len);
        } else {
            switch (value[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += value[i];
            }
        }
        i += len;
    }
}

std::string element_name_of(const std::string& cls)
{
    std::string name;
    for (char c : cls) {
        if (c == ' ' || c == '\t')
            continue;
        if (c == '$' || c == '@' || c == '#' || c == '&')
            c = '.';
        if (c == '.' && (name.empty() || name.back() == '.'))
            continue;
        name += c;
    }
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name.empty() ? "android.view.View" : name;
}

std::string to_dump_xml(const UiNode& root)
{
    std::string out;
    out.reserve(64 * 1024);
    out += "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">";
    dump_node(out, root, 0);
    out += "</hierarchy>";
    return out;
}

std::string to_source_xml(const UiNode& root, int width, int height)
{
    std::string out;
    out.reserve(64 * 1024);
    out += "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<hierarchy index=\"0\" class=\"hierarchy\" rotation=\"0\" width=\"";
    out += std::to_string(width);
    out += "\" height=\"";
    out += std::to_string(height);
    out += "\">";
    source_node(out, root, 0);
    out += "</hierarchy>";
    return out;
}

} // namespace phonesim
