#pragma once
// One look at the screen: the element tree of the window in front at one moment, and the
// two texts clients read of it, uiautomator's dump and the automation server's page source
// (as the characters of a JSON string). Each text is made once, by whoever wants it first;
// whoever wants it meanwhile waits for that one and shares it.
#include "ui_node.h"

#include <memory>
#include <mutex>
#include <string>

namespace phonesim {

class Look {
public:
    Look(std::shared_ptr<const UiNode> root, int width, int height)
        : root_(std::move(root))
        , width_(width)
        , height_(height)
    {
    }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    const std::shared_ptr<const UiNode>& root() const { return root_; }
    std::shared_ptr<const std::string> dump() const
    {
        std::call_once(dump_once_, [this] { dump_ = std::make_shared<const std::string>(to_dump_xml(*root_)); });
        return dump_;
    }
    std::shared_ptr<const std::string> source_json() const
    {
        std::call_once(source_once_, [this] {
            auto text = std::make_shared<std::string>();
            append_source_json(*text, *root_, width_, height_);
            source_json_ = std::move(text);
        });
        return source_json_;
    }

private:
    std::shared_ptr<const UiNode> root_;
    int width_, height_;
    mutable std::once_flag dump_once_, source_once_;
    mutable std::shared_ptr<const std::string> dump_, source_json_;
};

} // namespace phonesim
