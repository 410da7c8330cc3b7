#pragma once
// One element of a simulated screen, as the accessibility layer reports it. A screen is a
// tree of UiNode built afresh for every look; a node's action is what a tap on it does.
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace phonesim {

struct Rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int cx() const { return (x1 + x2) / 2; }
    int cy() const { return (y1 + y2) / 2; }
    bool contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    Rect clipped(const Rect& to) const;
};

struct UiNode {
    std::string cls = "android.widget.FrameLayout";
    std::string pkg;
    std::string id;
    std::string text;
    std::string desc;
    Rect bounds;
    bool checkable = false, checked = false, clickable = false, enabled = true, focusable = false,
         focused = false, scrollable = false, long_clickable = false, password = false,
         selected = false;
    // A tap that lands on this node (or on a descendant without an action of its own).
    std::function<void()> action;
    // Keeps alive what the actions of this tree refer to (set on the root).
    std::shared_ptr<void> keep;
    // Stable children: references to a child stay valid while siblings are added.
    std::list<UiNode> children;

    // Adds a child of the same package; returns it for further building.
    UiNode& add(std::string cls, Rect bounds, std::string id = {}, std::string text = {});
    UiNode& on_tap(std::function<void()> fn)
    {
        clickable = true;
        action = std::move(fn);
        return *this;
    }
};

// "uiautomator dump" form: <hierarchy rotation="0"> with nested <node .../>.
std::string to_dump_xml(const UiNode& root);

// Element names and attributes of Appium's UiAutomator2 server page source.
std::string to_source_xml(const UiNode& root, int width, int height);

// The XML attribute text of a value: invalid XML characters become '.', markup is escaped.
void append_xml_escaped(std::string& out, const std::string& value);

// The element name the automation server gives a class: "$@#&" become '.', dots collapsed
// and trimmed, empty gives "android.view.View".
std::string element_name_of(const std::string& cls);

} // namespace phonesim
