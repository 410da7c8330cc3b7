#pragma once
// The operating system's failures in Chinese, with the system's own words kept after them
// in parentheses for a search or a support request: "文件名过长（File name too long）".
#include <string>
#include <system_error>

namespace tolvane {

// The Chinese description of an errno value, with the system's text in parentheses; the
// system's text alone for an errno the table does not know.
std::string system_error_text(int errno_value);
std::string system_error_text(const std::error_code& error);

// The same for a failure known only by the system's text (QFile::errorString() and the
// like): the text is looked up among the system's descriptions; unknown texts stay as
// they are.
std::string system_message_text(const std::string& system_text);

} // namespace tolvane
