#include "platform/console.h"

namespace tolvane {

void StdConsole::out(const std::string& line)
{
    std::lock_guard lock(mutex_);
    write(stdout, line + "\n");
}

void StdConsole::err(const std::string& line)
{
    std::lock_guard lock(mutex_);
    write(stderr, line + "\n");
}

} // namespace tolvane
