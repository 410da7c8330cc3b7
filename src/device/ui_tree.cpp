#include "device/ui_tree.h"

#include "device/device_backend.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tolvane {

std::optional<Bounds> parse_bounds(std::string_view text)
{
    int v[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        char open = (i % 2 == 0) ? '[' : ',';
        if (pos >= text.size() || text[pos] != open)
            return std::nullopt;
        ++pos;
        bool negative = pos < text.size() && text[pos] == '-';
        if (negative)
            ++pos;
        std::size_t start = pos;
        long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
            value = value * 10 + (text[pos++] - '0');
        if (pos == start)
            return std::nullopt;
        v[i] = static_cast<int>(negative ? -value : value);
        if (i % 2 == 1) {
            if (pos >= text.size() || text[pos] != ']')
                return std::nullopt;
            ++pos;
        }
    }
    if (pos != text.size())
        return std::nullopt;
    return Bounds { v[0], v[1], v[2], v[3] };
}

std::string element_name_for_class(std::string_view class_name)
{
    std::string out;
    // Trim, then map the characters that cannot stand in an element name.
    auto first = class_name.find_first_not_of(" \t\r\n");
    auto last = class_name.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return "node";
    for (char c : class_name.substr(first, last - first + 1)) {
        if (c == '$' || c == '@' || c == '#' || c == '&' || c == ' ')
            c = '.';
        if (c == '.' && !out.empty() && out.back() == '.')
            continue;
        out += c;
    }
    while (!out.empty() && out.front() == '.')
        out.erase(out.begin());
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    // A name must not start with a digit or a hyphen.
    if (out.empty() || (out[0] >= '0' && out[0] <= '9') || out[0] == '-')
        return "node";
    return out;
}

namespace {

void rename_by_class(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute cls = child.attribute("class"))
            child.set_name(element_name_for_class(cls.value()).c_str());
        rename_by_class(child);
    }
}

bool flag(pugi::xml_node node, const char* name)
{
    return std::strcmp(node.attribute(name).value(), "true") == 0;
}

bool matches(pugi::xml_node node, const Selector& selector)
{
    switch (selector.kind()) {
    case Selector::Kind::resource_id:
        return selector.resource_id() == node.attribute("resource-id").value();
    case Selector::Kind::resource_id_and_text:
        return selector.resource_id() == node.attribute("resource-id").value()
            && selector.value() == node.attribute("text").value();
    case Selector::Kind::text:
        return selector.value() == node.attribute("text").value();
    case Selector::Kind::description:
        return selector.value() == node.attribute("content-desc").value();
    }
    return false;
}

} // namespace

UiTree UiTree::parse(std::string_view xml)
{
    // A dump that was killed part-way, or an error message in place of the tree, must not
    // read as a screen without the element.
    auto end = xml.find_last_not_of(" \t\r\n");
    constexpr std::string_view closing = "</hierarchy>";
    if (end == std::string_view::npos || xml.substr(0, end + 1).ends_with(closing) == false) {
        std::string head(xml.substr(0, std::min<std::size_t>(xml.size(), 120)));
        throw LookFailed("屏幕元素树不完整" + (head.empty() ? std::string() : "：" + head));
    }
    UiTree tree;
    pugi::xml_parse_result result
        = tree.doc_.load_buffer(xml.data(), end + 1, pugi::parse_default, pugi::encoding_utf8);
    if (!result || std::strcmp(tree.doc_.document_element().name(), "hierarchy") != 0)
        throw LookFailed(std::string("屏幕元素树无法解析：") + result.description());
    rename_by_class(tree.doc_.document_element());
    return tree;
}

std::vector<pugi::xml_node> UiTree::select(const Selector& selector) const
{
    std::vector<pugi::xml_node> found;
    // Walk in document order without recursion.
    pugi::xml_node root = doc_.document_element();
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element && matches(node, selector))
            found.push_back(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling())
            node = node.parent();
        if (!node || node == root)
            break;
        node = node.next_sibling();
    }
    return found;
}

std::vector<pugi::xml_node> UiTree::select(const pugi::xpath_query& query) const
{
    if (query.return_type() != pugi::xpath_type_node_set)
        throw DeviceError("XPath 查询的结果不是元素集合");
    pugi::xpath_node_set set;
    try {
        set = query.evaluate_node_set(doc_);
    } catch (const pugi::xpath_exception& e) {
        throw DeviceError(std::string("XPath 查询无法执行：") + e.what());
    }
    set.sort();
    std::vector<pugi::xml_node> found;
    found.reserve(set.size());
    for (const auto& item : set) {
        if (item.node() && item.node().type() == pugi::node_element && item.node() != doc_.document_element())
            found.push_back(item.node());
    }
    return found;
}

ElementInfo UiTree::info(pugi::xml_node node)
{
    ElementInfo info;
    info.class_name = node.attribute("class").value();
    if (info.class_name.empty())
        info.class_name = node.name();
    info.resource_id = node.attribute("resource-id").value();
    info.text = node.attribute("text").value();
    info.content_desc = node.attribute("content-desc").value();
    info.package = node.attribute("package").value();
    info.bounds = parse_bounds(node.attribute("bounds").value()).value_or(Bounds {});
    info.clickable = flag(node, "clickable");
    info.long_clickable = flag(node, "long-clickable");
    info.enabled = flag(node, "enabled");
    info.focusable = flag(node, "focusable");
    info.focused = flag(node, "focused");
    info.checkable = flag(node, "checkable");
    info.checked = flag(node, "checked");
    info.selected = flag(node, "selected");
    info.scrollable = flag(node, "scrollable");
    info.password = flag(node, "password");
    return info;
}

std::string UiTree::to_xml() const
{
    std::ostringstream out;
    doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

pugi::xpath_query compile_xpath(const XPath& query)
{
    try {
        pugi::xpath_query compiled(query.expression().c_str());
        if (!compiled)
            throw DeviceError("XPath 查询无效：" + query.expression() + "（" + compiled.result().description() + "）");
        return compiled;
    } catch (const pugi::xpath_exception& e) {
        throw DeviceError("XPath 查询无效：" + query.expression() + "（" + e.what() + "）");
    }
}

} // namespace tolvane
