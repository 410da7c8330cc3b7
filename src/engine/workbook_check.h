#pragma once
// A check of the reply workbook before a run: the rules that can never answer or cannot
// be sent as the operator meant, each with its row. Reads the workbook as the lookup does
// (reply_table.h), never writes it. Plain C++: callable from any thread.
#include "formats/xlsx_package.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

struct WorkbookFinding {
    std::uint32_t row = 0;
    std::string text; // Chinese, without the row: "第一列与第 2 行相同……"
};

struct WorkbookCheck {
    std::size_t rules = 0; // data rows with a value
    std::vector<WorkbookFinding> findings; // by row, top to bottom
};

// Every finding of the workbook's rules: an empty row or a match cell that is not text
// (the lookup stops there); a match cell equal to an earlier one, or contained in an
// earlier one (every message it matches is answered by that row first); a match cell
// with leading or trailing spaces; a reply cell that is empty or not text; a file reply
// without a name or whose name holds a path separator; an album reply (what it sends).
// Throws FileError or FormatError when the workbook cannot be read.
WorkbookCheck check_workbook(const std::filesystem::path& workbook, const xlsx::PackageLimits& limits = {});

// "第 {row} 行：{text}".
std::string finding_line(const WorkbookFinding& finding);

// The file names of the workbook's file replies, each with the first row that names it;
// names that cannot be a file on the phone (empty, with a path separator) left out. Throws
// as check_workbook.
struct ReplyFile {
    std::string name;
    std::uint32_t row = 0;
};
std::vector<ReplyFile> reply_files(const std::filesystem::path& workbook);

} // namespace tolvane
