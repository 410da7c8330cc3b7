#pragma once
// XML names without their namespace prefix: "r:id" is "id", "x:sheet" is "sheet".
#include <string_view>

namespace tolvane {

inline std::string_view local_name(std::string_view qualified)
{
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

} // namespace tolvane
