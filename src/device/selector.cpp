#include "device/selector.h"

namespace tolvane {

std::string Selector::describe() const
{
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    switch (kind_) {
    case Kind::resource_id:
        return "资源ID " + quoted(resource_id_);
    case Kind::resource_id_and_text:
        return "资源ID " + quoted(resource_id_) + "、文本 " + quoted(value_);
    case Kind::text:
        return "文本 " + quoted(value_);
    case Kind::description:
        return "描述 " + quoted(value_);
    }
    return {};
}

} // namespace tolvane
