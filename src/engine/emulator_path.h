#pragma once
// Splitting a path by Windows rules ("/" and "\" both separate; a drive "D:" stays with
// the directory), as the emulator's configured path is a Windows path.
#include <string>
#include <utility>

namespace tolvane {

// {directory, file name}: "D:/emu/player.exe" -> {"D:/emu", "player.exe"};
// "D:\player.exe" -> {"D:\", "player.exe"}; "player.exe" -> {"", "player.exe"}; "" -> {"", ""}.
std::pair<std::string, std::string> split_windows_path(const std::string& path);

} // namespace tolvane
