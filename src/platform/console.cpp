#include "platform/console.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include "platform/windows_text.h"
#endif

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
#ifdef _WIN32
        // A Windows console shows UTF-8 bytes in its own code page (GBK on a Chinese
        // system): it gets UTF-16. Files and pipes get the UTF-8 bytes.
        HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
            std::fflush(stream);
            const std::wstring wide = windows::widen(whole);
            DWORD written = 0;
            WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
            return;
        }
#endif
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
