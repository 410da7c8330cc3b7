#pragma once
// The desktop programs and file operations behind the menu commands. Per platform:
// posix_desktop.cpp (the desktop's opener, our own process list) and windows_desktop.cpp
// (Notepad, Explorer, taskkill).
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane {

struct DesktopPrograms {
    std::string text_editor; // opens a file for editing, not waited for
    std::string text_editor_waited; // the same, for a command that waits for it to end
    std::string file_manager; // shows a folder
};

DesktopPrograms desktop_programs();

// Force-ends every process whose executable has exactly this file name, waits until that
// is done and ignores the outcome. Throws FileError when the means to do it cannot be
// started.
void force_end_processes(ProcessLauncher& launcher, const std::string& image_name);

// When the file was created (where the file system does not record it, the time of its
// last status change); nothing when it cannot be read.
std::optional<std::chrono::system_clock::time_point> file_creation_time(const std::filesystem::path& path);

// Deletes one entry as a file; a folder is not deleted. Throws FileError with the system's
// description and the path.
void delete_file(const std::filesystem::path& path);

} // namespace tolvane
