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

void copy_into(UiNode& to, const UiNode& from)
{
    to.cls = from.cls;
    to.pkg = from.pkg;
    to.id = from.id;
    to.text = from.text;
    to.desc = from.desc;
    to.bounds = from.bounds;
    to.checkable = from.checkable;
    to.checked = from.checked;
    to.clickable = from.clickable;
    to.enabled = from.enabled;
    to.focusable = from.focusable;
    to.focused = from.focused;
    to.scrollable = from.scrollable;
    to.long_clickable = from.long_clickable;
    to.password = from.password;
    to.selected = from.selected;
    to.max_length = from.max_length;
    for (const UiNode& c : from.children)
        copy_into(to.children.emplace_back(), c);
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

void flag(std::string& out, const char* name, bool value)
{
    out += ' ';
    out += name;
    out += value ? "=\"true\"" : "=\"false\"";
}

std::string bounds_text(const Rect& r)
{
    return "[" + std::to_string(r.x1) + "," + std::to_string(r.y1) + "][" + std::to_string(r.x2) + ","
        + std::to_string(r.y2) + "]";
}

void flags_and_bounds(std::string& out, const UiNode& n)
{
    flag(out, "checkable", n.checkable);
    flag(out, "checked", n.checked);
    flag(out, "clickable", n.clickable);
    flag(out, "enabled", n.enabled);
    flag(out, "focusable", n.focusable);
    flag(out, "focused", n.focused);
    flag(out, "scrollable", n.scrollable);
    flag(out, "long-clickable", n.long_clickable);
    flag(out, "password", n.password);
    flag(out, "selected", n.selected);
    attr(out, "bounds", bounds_text(n.bounds));
}

void dump_node(std::string& out, const UiNode& n, int index)
{
    out += "<node index=\"" + std::to_string(index) + "\"";
    attr(out, "text", n.text);
    attr(out, "resource-id", n.id);
    attr(out, "class", n.cls);
    attr(out, "package", n.pkg);
    attr(out, "content-desc", n.desc);
    flags_and_bounds(out, n);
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
    out += '<' + name + " index=\"" + std::to_string(index) + "\"";
    attr(out, "package", n.pkg);
    attr(out, "class", n.cls);
    attr(out, "text", n.text);
    attr(out, "resource-id", n.id);
    attr(out, "content-desc", n.desc);
    flags_and_bounds(out, n);
    out += " displayed=\"true\"";
    if (n.children.empty()) {
        out += " />";
        return;
    }
    out += '>';
    int i = 0;
    for (const UiNode& c : n.children)
        source_node(out, c, i++);
    out += "</" + name + '>';
}

} // namespace

std::shared_ptr<UiNode> copy_for_reading(const UiNode& root)
{
    auto copy = std::make_shared<UiNode>();
    copy_into(*copy, root);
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
        switch (value[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out.append(value, i, len);
        }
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
    dump_node(out, root, 0);
    out += "</hierarchy>";
    return out;
}

std::string to_source_xml(const UiNode& root, int width, int height)
{
    std::string out = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<hierarchy index=\"0\" "
                      "class=\"hierarchy\" rotation=\"0\" width=\""
        + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">";
    source_node(out, root, 0);
    out += "</hierarchy>";
    return out;
}

} // namespace phonesim
