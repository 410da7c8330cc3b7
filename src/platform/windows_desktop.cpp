#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/windows_text.h"

#include <windows.h>

namespace tolvane {

namespace {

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
    return { "notepad", "notepad.exe", "explorer" };
}

void force_end_processes(ProcessLauncher& launcher, const std::string& image_name)
{
    launcher.run_and_wait("taskkill", { "/f", "/im", image_name });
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
        throw FileError(windows::system_message(GetLastError()) + ": '" + windows::narrow(path.wstring()) + "'");
}

} // namespace tolvane
