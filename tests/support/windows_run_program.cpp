#include "run_program.h"

#include "platform/process.h"
#include "platform/windows_text.h"

#include <thread>

namespace tolvane::test {

namespace {

// The process's environment block with the extra entries in place of the same names.
std::wstring environment_block(const std::vector<std::string>& extra)
{
    std::wstring block;
    for (const std::string& entry : environment_with(extra)) {
        block += windows::widen(entry);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

} // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& environment, std::chrono::seconds timeout)
{
    ProgramResult result;
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        return result;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info {};
    std::wstring line = windows::command_line(program, args);
    std::wstring block = environment_block(environment);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &info);
    CloseHandle(write_end);
    if (!started) {
        result.output = "cannot start " + program + ": " + windows::system_message(GetLastError());
        CloseHandle(read_end);
        return result;
    }
    // Read on a thread of its own, so that a full pipe never stops the program.
    std::thread reader([&] {
        char buffer[65536];
        DWORD n = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
            result.output.append(buffer, n);
    });
    const DWORD waited = WaitForSingleObject(info.hProcess, static_cast<DWORD>(timeout.count() * 1000));
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    reader.join();
    DWORD status = 0;
    if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &status))
        result.status = static_cast<int>(status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(read_end);
    return result;
}

} // namespace tolvane::test
