#pragma once
// One element of a simulated window, as the accessibility layer reports it, and the two
// texts clients read of a window: uiautomator's dump and the automation server's page
// source. A window is a tree of UiNode built afresh for every look; a node's action is
// what a tap on it does at the moment the tree was built.
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

namespace phonesim {

struct Rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int cx() const { return (x1 + x2) / 2; }
    int cy() const { return (y1 + y2) / 2; }
    bool contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    // The part of this rectangle inside `to` (empty when they do not meet).
    Rect clipped(const Rect& to) const;
    bool operator==(const Rect&) const = default;
};

struct UiNode {
    std::string cls = "android.widget.FrameLayout";
    std::string pkg;
    std::string id;
    std::string text;
    std::string desc;
    Rect bounds;
    bool checkable = false, checked = false, clickable = false, enabled = true, focusable = false, focused = false,
         scrollable = false, long_clickable = false, password = false, selected = false;
    // Editable fields: the most UTF-16 units the field takes (0: no limit). Not in the dump;
    // the automation server reads it.
    int max_length = 0;
    // A list that scrolls: what lies in it is cut to its bounds, and what lies wholly
    // outside is not there (a real list has no view for a row off screen). Not in the dump;
    // cut_to_lists() applies it.
    bool clips = false;
    // A tap that lands on this node (or on a descendant without an action of its own).
    std::function<void()> action;
    // On the root of a window smaller than the screen: a tap outside it.
    std::function<void()> outside;
    // Children in drawing order; a list keeps references to a child valid as siblings come.
    std::list<UiNode> children;

    // Adds a child of the same package; returns it for further building.
    UiNode& add(std::string child_cls, Rect child_bounds, std::string child_id = {}, std::string child_text = {});
    UiNode& on_tap(std::function<void()> fn)
    {
        clickable = true;
        action = std::move(fn);
        return *this;
    }
};

// The root of a window of that package, covering `bounds`.
std::shared_ptr<UiNode> make_window(std::string package, Rect bounds);

// Applies every node's `clips` to what lies in it.
void cut_to_lists(UiNode& root);

// A copy of the tree without its actions (a look kept for reading after the state moved on).
std::shared_ptr<UiNode> copy_for_reading(const UiNode& root);

// "uiautomator dump" form: <hierarchy rotation="0"> with nested <node .../>.
std::string to_dump_xml(const UiNode& root);

// The automation server's page source: element names from the classes, width and height
// on the root.
std::string to_source_xml(const UiNode& root, int width, int height);

// "[x1,y1][x2,y2]", as both texts write bounds.
std::string bounds_text(const Rect& r);

// The XML attribute text of a value: invalid XML characters become '.', markup is escaped.
void append_xml_escaped(std::string& out, std::string_view value);

// The element name the automation server gives a class: "$@#&" become '.', dots collapsed
// and trimmed, blanks dropped, empty gives "android.view.View".
std::string element_name_of(std::string_view cls);

} // namespace phonesim
