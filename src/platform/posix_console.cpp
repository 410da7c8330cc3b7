#include "platform/console.h"

namespace tolvane {

void StdConsole::write(std::FILE* stream, const std::string& whole)
{
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

} // namespace tolvane
