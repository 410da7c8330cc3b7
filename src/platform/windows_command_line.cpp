#include "platform/command_line.h"
#include "platform/windows_text.h"

#include <cstdlib>

// shellapi.h needs the types of windows.h.
#include <shellapi.h>

namespace tolvane {

namespace {

UINT console_code_page = 0;

void restore_console_code_page()
{
    if (console_code_page)
        SetConsoleOutputCP(console_code_page);
}

std::function<void()>& interrupt_stop()
{
    static std::function<void()> stop;
    return stop;
}

// Ctrl+C, Ctrl+Break and closing the console window come on a thread of the system's.
BOOL WINAPI on_console_event(DWORD)
{
    if (interrupt_stop())
        interrupt_stop()();
    return TRUE;
}

} // namespace

std::vector<std::string> utf8_command_line(int, char**)
{
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(windows::narrow(wide[i]));
    LocalFree(wide);
    return out;
}

void use_utf8_console()
{
    console_code_page = GetConsoleOutputCP();
    if (console_code_page && SetConsoleOutputCP(CP_UTF8))
        std::atexit(&restore_console_code_page);
}

void on_interrupt(std::function<void()> stop)
{
    interrupt_stop() = std::move(stop);
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

} // namespace tolvane
