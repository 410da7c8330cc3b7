#include "platform/environment_variables.h"
#include "platform/windows_text.h"

#include <cstdlib>

namespace tolvane {

std::optional<std::string> environment_variable(const std::string& name)
{
    // The wide form: a folder's name may hold characters outside the ANSI code page.
    const wchar_t* value = _wgetenv(windows::widen(name).c_str());
    if (!value)
        return std::nullopt;
    return windows::narrow(value);
}

} // namespace tolvane
