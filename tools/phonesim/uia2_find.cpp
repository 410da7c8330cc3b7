#include "uia2_find.h"

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>

namespace phonesim {

namespace {

bool matches(const std::string& text, const std::string& pattern)
{
    try {
        return std::regex_match(text, std::regex(pattern));
    } catch (const std::regex_error& e) {
        throw std::invalid_argument(std::string("Invalid regular expression: ") + e.what());
    }
}

// The page source as a pugixml document, each element remembering its node's path.
void append_element(pugi::xml_node parent, const UiNode& n, int index, std::vector<int>& path,
    std::map<pugi::xml_node_struct*, std::vector<int>>& paths)
{
    pugi::xml_node e = parent.append_child(element_name_of(n.cls).c_str());
    paths[e.internal_object()] = path;
    e.append_attribute("index") = index;
    for (const char* name :
        { "package", "class", "text", "resource-id", "content-desc", "checkable", "checked", "clickable", "enabled",
            "focusable", "focused", "scrollable", "long-clickable", "password", "selected", "bounds", "displayed" })
        e.append_attribute(name) = node_attribute(n, name).value_or("").c_str();
    int i = 0;
    for (const UiNode& c : n.children) {
        path.push_back(i);
        append_element(e, c, i, path, paths);
        path.pop_back();
        ++i;
    }
}

std::vector<FoundNode> find_by_xpath(const UiNode& root, const std::string& selector, const std::vector<int>& context)
{
    pugi::xml_document doc;
    std::map<pugi::xml_node_struct*, std::vector<int>> paths;
    pugi::xml_node hierarchy = doc.append_child("hierarchy");
    std::vector<int> path;
    append_element(hierarchy, root, 0, path, paths);
    pugi::xml_node start = hierarchy;
    if (!context.empty())
        for (const auto& [element, p] : paths)
            if (p == context)
                start = pugi::xml_node(element);
    pugi::xpath_node_set set;
    try {
        set = start.select_nodes(selector.c_str());
    } catch (const pugi::xpath_exception& e) {
        throw std::invalid_argument("Unable to evaluate xpath '" + selector + "': " + e.what());
    }
    set.sort();
    std::vector<FoundNode> out;
    for (const pugi::xpath_node& n : set) {
        auto it = paths.find(n.node().internal_object());
        if (it != paths.end())
            out.push_back({ node_at(root, it->second), it->second });
    }
    return out;
}

// One condition of a UiSelector chain: new UiSelector().resourceId("x").instance(1)
struct SelectorCall {
    std::string method;
    std::string arg;
};

std::vector<SelectorCall> parse_ui_selector(const std::string& text)
{
    std::vector<SelectorCall> calls;
    const auto fail = [&] { return std::invalid_argument("Could not parse UiSelector argument: " + text); };
    std::size_t p = text.find("UiSelector()");
    if (p == std::string::npos)
        throw fail();
    p += 12;
    while (p < text.size()) {
        while (p < text.size() && (text[p] == ' ' || text[p] == ';'))
            ++p;
        if (p >= text.size())
            break;
        const std::size_t open = text.find('(', p);
        if (text[p] != '.' || open == std::string::npos)
            throw fail();
        SelectorCall call { text.substr(p + 1, open - p - 1), {} };
        std::size_t q = open + 1;
        if (q < text.size() && text[q] == '"') {
            for (++q; q < text.size() && text[q] != '"'; ++q) {
                if (text[q] == '\\' && q + 1 < text.size())
                    ++q;
                call.arg += text[q];
            }
            ++q;
        } else {
            while (q < text.size() && text[q] != ')')
                call.arg += text[q++];
        }
        if (q >= text.size() || text[q] != ')')
            throw fail();
        calls.push_back(call);
        p = q + 1;
    }
    if (calls.empty())
        throw fail();
    return calls;
}

bool selector_matches(const UiNode& n, int index, const std::vector<SelectorCall>& calls)
{
    using Test = std::function<bool(const UiNode&, const std::string&)>;
    auto flag = [](bool UiNode::*member) {
        return Test([member](const UiNode& node, const std::string& arg) { return node.*member == (arg == "true"); });
    };
    static const std::map<std::string, Test> tests {
        { "text", [](const UiNode& x, const std::string& a) { return x.text == a; } },
        { "textContains", [](const UiNode& x, const std::string& a) { return x.text.find(a) != std::string::npos; } },
        { "textStartsWith", [](const UiNode& x, const std::string& a) { return x.text.rfind(a, 0) == 0; } },
        { "textMatches", [](const UiNode& x, const std::string& a) { return matches(x.text, a); } },
        { "description", [](const UiNode& x, const std::string& a) { return x.desc == a; } },
        { "descriptionContains",
            [](const UiNode& x, const std::string& a) { return x.desc.find(a) != std::string::npos; } },
        { "descriptionStartsWith", [](const UiNode& x, const std::string& a) { return x.desc.rfind(a, 0) == 0; } },
        { "descriptionMatches", [](const UiNode& x, const std::string& a) { return matches(x.desc, a); } },
        { "resourceId", [](const UiNode& x, const std::string& a) { return x.id == a; } },
        { "resourceIdMatches", [](const UiNode& x, const std::string& a) { return matches(x.id, a); } },
        { "className", [](const UiNode& x, const std::string& a) { return x.cls == a; } },
        { "classNameMatches", [](const UiNode& x, const std::string& a) { return matches(x.cls, a); } },
        { "packageName", [](const UiNode& x, const std::string& a) { return x.pkg == a; } },
        { "clickable", flag(&UiNode::clickable) },
        { "enabled", flag(&UiNode::enabled) },
        { "checked", flag(&UiNode::checked) },
        { "checkable", flag(&UiNode::checkable) },
        { "selected", flag(&UiNode::selected) },
        { "focused", flag(&UiNode::focused) },
        { "focusable", flag(&UiNode::focusable) },
        { "scrollable", flag(&UiNode::scrollable) },
        { "longClickable", flag(&UiNode::long_clickable) },
    };
    for (const SelectorCall& c : calls) {
        if (c.method == "instance")
            continue; // applied to the list of matches
        if (c.method == "index") {
            if (index != std::atoi(c.arg.c_str()))
                return false;
            continue;
        }
        auto it = tests.find(c.method);
        if (it == tests.end())
            throw std::invalid_argument("UiSelector has no method " + c.method);
        if (!it->second(n, c.arg))
            return false;
    }
    return true;
}

} // namespace

const UiNode* node_at(const UiNode& root, const std::vector<int>& path)
{
    const UiNode* n = &root;
    for (int i : path) {
        if (i < 0 || static_cast<std::size_t>(i) >= n->children.size())
            return nullptr;
        n = &*std::next(n->children.begin(), i);
    }
    return n;
}

std::optional<std::string> node_attribute(const UiNode& n, const std::string& name)
{
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    if (name == "text" || name == "name")
        return n.text;
    if (name == "resource-id" || name == "resourceId")
        return n.id;
    if (name == "content-desc" || name == "contentDescription")
        return n.desc;
    if (name == "class" || name == "className")
        return n.cls;
    if (name == "package")
        return n.pkg;
    if (name == "bounds")
        return bounds_text(n.bounds);
    const std::pair<const char*, bool> flags[] = { { "clickable", n.clickable }, { "checkable", n.checkable },
        { "checked", n.checked }, { "enabled", n.enabled }, { "focusable", n.focusable }, { "focused", n.focused },
        { "scrollable", n.scrollable }, { "long-clickable", n.long_clickable }, { "longClickable", n.long_clickable },
        { "password", n.password }, { "selected", n.selected }, { "displayed", true } };
    for (const auto& [flag_name, value] : flags)
        if (name == flag_name)
            return b(value);
    return std::nullopt;
}

std::vector<FoundNode> find_nodes(const UiNode& root, const std::string& strategy, const std::string& selector,
    const std::vector<int>& context, const std::string& front_package)
{
    const UiNode* start = node_at(root, context);
    if (!start)
        return {};
    if (strategy == "xpath")
        return find_by_xpath(root, selector, context);
    std::function<bool(const UiNode&, int)> match;
    std::vector<SelectorCall> calls;
    int instance = -1;
    if (strategy == "id") {
        const std::string full
            = selector.find(":id/") == std::string::npos ? front_package + ":id/" + selector : selector;
        match = [full](const UiNode& n, int) { return n.id == full; };
    } else if (strategy == "accessibility id") {
        match = [selector](const UiNode& n, int) { return n.desc == selector; };
    } else if (strategy == "class name") {
        match = [selector](const UiNode& n, int) { return n.cls == selector; };
    } else if (strategy == "-android uiautomator") {
        calls = parse_ui_selector(selector);
        for (const SelectorCall& c : calls)
            if (c.method == "instance")
                instance = std::atoi(c.arg.c_str());
        match = [&calls](const UiNode& n, int index) { return selector_matches(n, index, calls); };
    } else {
        throw std::invalid_argument("Locator strategy '" + strategy + "' is not supported for this session");
    }
    std::vector<FoundNode> out;
    std::vector<int> path = context;
    std::function<void(const UiNode&, int)> visit = [&](const UiNode& n, int index) {
        if (match(n, index) && (context.empty() || path != context))
            out.push_back({ &n, path });
        int i = 0;
        for (const UiNode& c : n.children) {
            path.push_back(i);
            visit(c, i++);
            path.pop_back();
        }
    };
    visit(*start, context.empty() ? 0 : context.back());
    if (instance >= 0) {
        if (static_cast<std::size_t>(instance) < out.size())
            return { out[static_cast<std::size_t>(instance)] };
        return {};
    }
    return out;
}

} // namespace phonesim
