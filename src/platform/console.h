#pragma once
// Standard output and standard error, a whole line at a time. Lines from several threads
// never interleave. Tests substitute a recording console.
#include <string>

namespace tolvane {

class Console {
public:
    virtual ~Console() = default;
    // Writes the text and a line break to standard output.
    virtual void out(const std::string& line) = 0;
    // Writes the text and a line break to standard error.
    virtual void err(const std::string& line) = 0;
};

// The process's console (standard output and error).
Console& process_console();

} // namespace tolvane
