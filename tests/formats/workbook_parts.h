#pragma once
// Workbooks built part by part inside a test, for the cases made to hurt the reader (huge
// parts that deflate to little, indexes past every table): too large or too many to keep
// as fixtures, and exact about what they hold.
#include <filesystem>
#include <map>
#include <string>

namespace tolvane::test {

// The parts of a sound one-sheet workbook with shared strings "关键词" and "回复" in A1, B1
// and A2, B2; replace or add parts before writing.
std::map<std::string, std::string> minimal_workbook_parts();

// Writes the parts as a zip (deflated) at `path`.
void write_workbook(const std::filesystem::path& path, const std::map<std::string, std::string>& parts);

} // namespace tolvane::test
