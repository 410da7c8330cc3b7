#include "platform/console.h"

#include <cstdio>
#include <mutex>

namespace tolvane {

namespace {
class StdConsole final : public Console {
public:
    void out(const std::string& line) override { write(stdout, line); }
    void err(const std::string& line) override { write(stderr, line); }

private:
    void write(std::FILE* stream, const std::string& line)
    {
        std::lock_guard lock(mutex_);
        std::string whole = line + "\n";
        std::fwrite(whole.data(), 1, whole.size(), stream);
        std::fflush(stream);
    }
    std::mutex mutex_;
};
} // namespace

Console& process_console()
{
    static StdConsole console;
    return console;
}

} // namespace tolvane
