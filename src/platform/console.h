#pragma once
// Standard output and standard error, a whole line at a time. Lines from several threads
// never interleave. Tests substitute a recording console.
#include <cstdio>
#include <mutex>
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

// Standard output and error of the process: one per process (its lock keeps the lines
// of all threads apart). On Windows, a console gets UTF-16, a file or pipe UTF-8 bytes.
class StdConsole final : public Console {
public:
    void out(const std::string& line) override;
    void err(const std::string& line) override;

private:
    // The line and its break in one write (posix_console.cpp, windows_console.cpp).
    static void write(std::FILE* stream, const std::string& whole);
    std::mutex mutex_;
};

} // namespace tolvane
