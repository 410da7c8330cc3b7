#pragma once
// A snapshot of one element as a look found it: its properties, the chain of elements
// that contain it, and a tap at the centre of its bounds. It holds no parsed tree, so any
// number of elements may be kept while the handle holds at most one tree.
#include "device/ui_tree.h"

#include <memory>
#include <vector>

namespace tolvane {

class Device;

class Element {
public:
    // Its text ("" when it has none).
    const std::string& text() const { return self().text; }
    const ElementInfo& info() const { return self(); }
    const Bounds& bounds() const { return self().bounds; }
    // The element that contains it, as it was at the same look. Throws ElementNotFound
    // for an element at the top of the tree.
    Element parent() const;
    bool has_parent() const { return depth_ + 1 < chain_->size(); }
    // Taps the centre of its bounds where it was found: no new search, no waiting.
    // The Device that found it must still be alive.
    void tap() const;

private:
    friend class Device;
    Element(Device* device, std::shared_ptr<const std::vector<ElementInfo>> chain, std::size_t depth)
        : device_(device)
        , chain_(std::move(chain))
        , depth_(depth)
    {
    }
    const ElementInfo& self() const { return (*chain_)[depth_]; }

    Device* device_;
    // The element itself at index 0, then its ancestors up to the top of the tree.
    std::shared_ptr<const std::vector<ElementInfo>> chain_;
    std::size_t depth_;
};

} // namespace tolvane
