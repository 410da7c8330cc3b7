#include "platform/environment_variables.h"

#include <cstdlib>

namespace tolvane {

std::optional<std::string> environment_variable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace tolvane
