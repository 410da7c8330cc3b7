#include "engine/emulator_path.h"

namespace tolvane {

namespace {
bool is_separator(char c)
{
    return c == '/' || c == '\\';
}
} // namespace

std::pair<std::string, std::string> split_windows_path(const std::string& path)
{
    std::size_t drive = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
    std::size_t cut = path.size();
    while (cut > drive && !is_separator(path[cut - 1]))
        --cut;
    std::string head = path.substr(0, cut);
    std::string tail = path.substr(cut);
    // Trailing separators leave the directory, unless it is nothing but the root.
    std::size_t end = head.size();
    while (end > drive && is_separator(head[end - 1]))
        --end;
    if (end > drive)
        head.resize(end);
    return { head, tail };
}

} // namespace tolvane
