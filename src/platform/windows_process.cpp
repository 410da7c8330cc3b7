#include "platform/error.h"
#include "platform/process.h"
#include "platform/windows_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include <windows.h>

// tlhelp32.h needs the types of windows.h.
#include <tlhelp32.h>

namespace tolvane {

std::uint64_t current_thread_id()
{
    return GetCurrentThreadId();
}

namespace {

[[noreturn]] void throw_start_failure(const std::string& program, DWORD error)
{
    throw FileError("无法启动程序 " + program + "：" + windows::system_message(error));
}

struct Started {
    PROCESS_INFORMATION info {};
    ~Started()
    {
        if (info.hThread)
            CloseHandle(info.hThread);
        if (info.hProcess)
            CloseHandle(info.hProcess);
    }
};

// The attribute list that limits what a child inherits to the given handles; deleted with
// the object.
struct AttributeList {
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    bool hold_only(HANDLE* handles, DWORD count)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        auto* candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(candidate, 1, 0, &size))
            return false;
        list = candidate;
        return UpdateProcThreadAttribute(
            list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE), nullptr, nullptr);
    }
    ~AttributeList()
    {
        if (list)
            DeleteProcThreadAttributeList(list);
    }
};

// The environment block of environment_with(entries), sorted by name as CreateProcessW
// wants it; empty when there are no entries (the child inherits ours).
std::wstring environment_block(const std::vector<std::string>& entries)
{
    if (entries.empty())
        return {};
    std::vector<std::wstring> all;
    for (const std::string& entry : environment_with(entries))
        all.push_back(windows::widen(entry));
    std::sort(all.begin(), all.end(),
        [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    std::wstring block;
    for (const std::wstring& entry : all)
        block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// CreateProcessW with the program searched as Windows does for a bare name (the program's
// folder, the current folder, the system folders, PATH; ".exe" added when missing).
void create_process(const std::string& program, const std::vector<std::string>& args, DWORD flags,
    STARTUPINFOW& startup, bool inherit, const std::string& working_dir, std::wstring& environment, Started& started)
{
    std::wstring line = windows::command_line(program, args);
    const std::wstring folder = windows::widen(working_dir);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, flags | CREATE_UNICODE_ENVIRONMENT,
            environment.empty() ? nullptr : environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
            &started.info))
        throw_start_failure(program, GetLastError());
}

} // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& entries)
{
    // The name with its '=' ("=C:=C:\\" entries of the drives' folders begin with one).
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=', 1) + 1); };
    std::vector<std::string> all = entries;
    if (wchar_t* ours = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = ours; *entry; entry += wcslen(entry) + 1) {
            const std::string text = windows::narrow(entry);
            bool replaced = false;
            for (const std::string& e : entries)
                replaced
                    = replaced || _stricmp(std::string(name_of(e)).c_str(), std::string(name_of(text)).c_str()) == 0;
            if (!replaced)
                all.push_back(text);
        }
        FreeEnvironmentStringsW(ours);
    }
    return all;
}

std::vector<std::string> running_process_names()
{
    std::vector<std::string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return names;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The executable's file name as it was started, letter case kept.
        if (entry.th32ProcessID != 0 && entry.szExeFile[0] != L'\0')
            names.push_back(windows::narrow(entry.szExeFile));
    }
    CloseHandle(snapshot);
    return names;
}

std::string own_executable_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return windows::narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

SystemLauncher::SystemLauncher(std::vector<std::string> child_environment)
    : child_environment_(std::move(child_environment))
{
}

void SystemLauncher::start_detached(
    const std::string& program, const std::vector<std::string>& args, const std::string& working_dir)
{
    // Its own process group and no console of ours: the program outlives this one and a
    // Ctrl+C in our console does not reach it.
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    Started started;
    std::wstring environment = environment_block(child_environment_);
    create_process(
        program, args, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, startup, false, working_dir, environment, started);
}

int SystemLauncher::run_and_wait(const std::string& program, const std::vector<std::string>& args)
{
    std::fflush(stdout);
    std::fflush(stderr);
    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    // The windowed program has no console: a console program it runs (adb.exe, taskkill)
    // must not flash one up.
    DWORD flags = GetConsoleWindow() == nullptr ? CREATE_NO_WINDOW : 0;
    // The child writes where we write (a console, a file, a pipe) and inherits nothing
    // else of ours: no socket or file handle may outlive us in an adb server it starts.
    HANDLE std_handles[2] = { GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE) };
    const auto usable = [](HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; };
    bool inherit = false;
    AttributeList attributes;
    if (usable(std_handles[0]) && usable(std_handles[1])) {
        for (HANDLE h : std_handles)
            SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdOutput = std_handles[0];
        startup.StartupInfo.hStdError = std_handles[1];
        inherit = true;
        const DWORD count = std_handles[0] == std_handles[1] ? 1 : 2;
        if (attributes.hold_only(std_handles, count)) {
            startup.lpAttributeList = attributes.list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    Started started;
    std::wstring environment = environment_block(child_environment_);
    create_process(program, args, flags, startup.StartupInfo, inherit, {}, environment, started);
    WaitForSingleObject(started.info.hProcess, INFINITE);
    DWORD status = 0;
    if (!GetExitCodeProcess(started.info.hProcess, &status))
        return -1;
    return static_cast<int>(status);
}

void exit_process_now(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace tolvane
