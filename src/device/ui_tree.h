#pragma once
// One look at the screen: the element tree parsed into pugixml, with every element renamed
// to its widget class so that XPath steps like android.widget.LinearLayout[1] work. Pure:
// it is built from the XML text that a backend read, and tested on captured dumps.
#include "device/selector.h"

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct Bounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int center_x() const { return (left + right) / 2; }
    int center_y() const { return (top + bottom) / 2; }
    bool operator==(const Bounds&) const = default;
};

// "[x1,y1][x2,y2]"; nothing when malformed.
std::optional<Bounds> parse_bounds(std::string_view text);

// The properties of one element, as the tree shows them.
struct ElementInfo {
    std::string class_name;
    std::string resource_id;
    std::string text;
    std::string content_desc;
    std::string package;
    Bounds bounds;
    bool clickable = false;
    bool long_clickable = false;
    bool enabled = false;
    bool focusable = false;
    bool focused = false;
    bool checkable = false;
    bool checked = false;
    bool selected = false;
    bool scrollable = false;
    bool password = false;
};

// The element name for a class attribute: '$', '@', '#' and '&' become '.', repeated dots
// collapse, dots at the ends go; an empty result is "node".
std::string element_name_for_class(std::string_view class_name);

class UiTree {
public:
    // Parses a hierarchy as uiautomator dump or the automation server print it. Throws
    // LookFailed when the text is not a whole hierarchy (an error message instead of XML,
    // or a dump cut off before </hierarchy>): a failed look, never an empty screen.
    static UiTree parse(std::string_view xml);

    UiTree(UiTree&&) = default;
    UiTree& operator=(UiTree&&) = default;

    // Matches in document order.
    std::vector<pugi::xml_node> select(const Selector& selector) const;
    // Matches in document order. Throws DeviceError when the query is not a valid XPath
    // 1.0 expression giving a node set.
    std::vector<pugi::xml_node> select(const pugi::xpath_query& query) const;

    static ElementInfo info(pugi::xml_node node);
    pugi::xml_node root() const { return doc_.document_element(); }
    // The tree as XML text, indented, elements named by class.
    std::string to_xml() const;

private:
    UiTree() = default;
    pugi::xml_document doc_;
};

// Compiles an XPath query; throws DeviceError with a Chinese message when it is invalid.
pugi::xpath_query compile_xpath(const XPath& query);

} // namespace tolvane
