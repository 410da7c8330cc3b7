#pragma once
// How the automation names screen elements: a Selector (exact equality on resource id,
// resource id and text, text, or content description) or an XPath 1.0 query over the
// element tree. Distinct types, so that tap(Selector) and tap(XPath) cannot be confused.
#include <string>

namespace tolvane {

class Selector {
public:
    enum class Kind { resource_id, resource_id_and_text, text, description };

    static Selector id(std::string resource_id) { return Selector(Kind::resource_id, std::move(resource_id), {}); }
    static Selector id_and_text(std::string resource_id, std::string text)
    {
        return Selector(Kind::resource_id_and_text, std::move(resource_id), std::move(text));
    }
    static Selector text(std::string text) { return Selector(Kind::text, {}, std::move(text)); }
    static Selector description(std::string description)
    {
        return Selector(Kind::description, {}, std::move(description));
    }

    Kind kind() const { return kind_; }
    const std::string& resource_id() const { return resource_id_; }
    // The text, or for Kind::description the content description.
    const std::string& value() const { return value_; }

    // For messages: 资源ID "com.tencent.mm:id/icon_tv"、文本 "我"
    std::string describe() const;

private:
    Selector(Kind kind, std::string resource_id, std::string value)
        : kind_(kind)
        , resource_id_(std::move(resource_id))
        , value_(std::move(value))
    {
    }
    Kind kind_;
    std::string resource_id_;
    std::string value_;
};

// An XPath 1.0 expression evaluated over the tree in which every element is named by its
// widget class and carries the attributes resource-id, text, content-desc, bounds, ...
class XPath {
public:
    explicit XPath(std::string expression)
        : expression_(std::move(expression))
    {
    }
    const std::string& expression() const { return expression_; }
    std::string describe() const { return "XPath " + expression_; }

private:
    std::string expression_;
};

} // namespace tolvane
