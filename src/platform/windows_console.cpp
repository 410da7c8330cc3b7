#include "platform/console.h"
#include "platform/windows_text.h"

namespace tolvane {

void StdConsole::write(std::FILE* stream, const std::string& whole)
{
    // A Windows console shows UTF-8 bytes in its own code page (GBK on a Chinese system):
    // it gets UTF-16. Files and pipes get the UTF-8 bytes.
    HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring wide = windows::widen(whole);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

} // namespace tolvane
