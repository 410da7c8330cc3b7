#pragma once
// The process's environment variables. Read once, by the program's SystemEnvironment
// (engine/environment.h), which hands the settings on; nothing else reads them. Callable
// from any thread.
#include <optional>
#include <string>

namespace tolvane {

// The variable's value as UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

} // namespace tolvane
