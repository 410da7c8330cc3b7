#pragma once
// One element of a simulated screen, as the accessibility layer reports it. A screen is a
// tree of UiNode built for a look at the phone; a node's action is what a tap on it does.
//
// A tree is built often (after every change of the screen) and is a few hundred nodes, so
// it is cheap to make: its nodes live in blocks owned by the tree, and the class, package
// and resource id of a node are names from the apps' code, static text that is referred
// to, never copied.
#include <cstddef>
#include <functional>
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
    Rect clipped(const Rect& to) const;
};

struct UiNode;
class UiArena;

// The children of a node, first to last.
class UiChildren {
public:
    template <typename Node> class Iterator {
    public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        explicit Iterator(Node* n)
            : n_(n)
        {
        }
        Node& operator*() const { return *n_; }
        Node* operator->() const { return n_; }
        Iterator& operator++();
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        Node* n_ = nullptr;
    };
    using iterator = Iterator<UiNode>;
    using const_iterator = Iterator<const UiNode>;

    iterator begin() { return iterator(first_); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(first_); }
    const_iterator end() const { return const_iterator(); }
    bool empty() const { return first_ == nullptr; }
    std::size_t size() const { return size_; }
    const UiNode* last() const { return last_; }

private:
    friend struct UiNode;
    UiNode* first_ = nullptr;
    UiNode* last_ = nullptr;
    std::size_t size_ = 0;
};

struct UiNode {
    std::string_view cls = "android.widget.FrameLayout";
    std::string_view pkg;
    std::string_view id;
    std::string text;
    std::string desc;
    Rect bounds;
    bool checkable = false, checked = false, clickable = false, enabled = true, focusable = false, focused = false,
         scrollable = false, long_clickable = false, password = false, selected = false;
    // A tap that lands on this node (or on a descendant without an action of its own).
    std::function<void()> action;
    // Keeps alive what the actions of this tree refer to (set on the root).
    std::shared_ptr<void> keep;
    // Stable children: references to a child stay valid while siblings are added.
    UiChildren children;

    UiNode() = default;
    UiNode(const UiNode&) = delete;
    UiNode& operator=(const UiNode&) = delete;

    // Adds a child of the same package; returns it for further building. `cls` and `id`
    // must be static text (literals, or names joined at compile time).
    UiNode& add(std::string_view cls, Rect bounds, std::string_view id = {}, std::string text = {});
    UiNode& on_tap(std::function<void()> fn)
    {
        clickable = true;
        action = std::move(fn);
        return *this;
    }
    const UiNode* next_sibling() const { return next_; }
    const UiNode* previous_sibling() const { return previous_; }

private:
    friend class UiArena;
    friend class UiChildren;
    UiNode* next_ = nullptr;
    UiNode* previous_ = nullptr;
    UiArena* arena_ = nullptr;
};

template <typename Node> UiChildren::Iterator<Node>& UiChildren::Iterator<Node>::operator++()
{
    n_ = n_->next_;
    return *this;
}

// A new tree: its root, of that package (static text), which owns all nodes added below it.
std::shared_ptr<UiNode> make_ui_tree(std::string_view package);

// "uiautomator dump" form: <hierarchy rotation="0"> with nested <node .../>.
std::string to_dump_xml(const UiNode& root);

// Element names and attributes of Appium's UiAutomator2 server page source.
std::string to_source_xml(const UiNode& root, int width, int height);

// The same page source as the characters of a JSON string (what goes between the quotes
// of the server's "value"), written in one pass instead of escaping the XML afterwards.
void append_source_json(std::string& out, const UiNode& root, int width, int height);

// The XML attribute text of a value: invalid XML characters become '.', markup is escaped.
void append_xml_escaped(std::string& out, std::string_view value);

// JSON string escaping for text that is valid UTF-8 already (as the page source is).
void append_json_escaped(std::string& out, std::string_view text);

// The element name the automation server gives a class: "$@#&" become '.', dots collapsed
// and trimmed, empty gives "android.view.View".
std::string element_name_of(std::string_view cls);

} // namespace phonesim
