#pragma once
// Finding elements as the UiAutomator2 server does: xpath over the page source's element
// names, resource id (a bare name gets the app in front's package), accessibility id,
// class name, and "-android uiautomator" UiSelector chains. Elements are named by their
// path of child indexes from the window's root.
#include "ui_node.h"

#include <optional>
#include <string>
#include <vector>

namespace phonesim {

struct FoundNode {
    const UiNode* node;
    std::vector<int> path;
};

// The node at that path, or null.
const UiNode* node_at(const UiNode& root, const std::vector<int>& path);

// Matches in document order below the context node (the whole window when `context` is
// empty; a strategy other than xpath never finds the context itself). Throws std::invalid_argument on an unknown
// strategy or a selector that does not parse.
std::vector<FoundNode> find_nodes(const UiNode& root, const std::string& strategy, const std::string& selector,
    const std::vector<int>& context, const std::string& front_package);

// An attribute as the server reports it; nothing for a name it does not know.
std::optional<std::string> node_attribute(const UiNode& n, const std::string& name);

} // namespace phonesim
