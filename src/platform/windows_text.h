#pragma once
// Text at the Windows API: the program keeps UTF-8 everywhere, the system speaks UTF-16.
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace tolvane::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The command line that starts the program with these arguments, each read back exactly
// by the C runtime's parser (CommandLineToArgvW): quoted where it holds blanks or quotes.
std::wstring command_line(const std::string& program, const std::vector<std::string>& args);

// The system's description of an error code (GetLastError), in the system's language,
// without the trailing line break.
std::string system_message(DWORD code);

} // namespace tolvane::windows
