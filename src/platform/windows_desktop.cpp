#include "platform/desktop.h"
#include "platform/error.h"

#include <windows.h>

namespace tolvane {

namespace {

std::string system_message(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring(L"error ") + std::to_wstring(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::chrono::system_clock::time_point from_filetime(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // 100 ns ticks since 1601-01-01; the Unix epoch is 11644473600 s later.
    const long long ticks = static_cast<long long>(value.QuadPart) - 116444736000000000LL;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
}

} // namespace

DesktopPrograms desktop_programs()
{
    return {"notepad", "notepad.exe", "explorer"};
}

void force_end_processes(ProcessLauncher& launcher, const std::string& image_name)
{
    launcher.run_and_wait("taskkill", {"/f", "/im", image_name});
}

std::optional<std::chrono::system_clock::time_point> file_creation_time(const std::filesystem::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return from_filetime(data.ftCreationTime);
}

void delete_file(const std::filesystem::path& path)
{
    if (!DeleteFileW(path.c_str()))
    {
        const auto name = path.u8string();
        throw FileError(system_message(GetLastError()) + ": '" + std::string(name.begin(), name.end()) + "'");
    }
}

} // namespace tolvane
