#pragma once
// The reply table: the operator's rules in the first sheet of the reply workbook. Row 1
// holds column titles; every later row down to the last row that holds any value is a
// rule: column A the match text, column B the reply. A message is answered by the first
// rule whose match text contains it, compared character for character. The workbook is
// read anew on every lookup (so edits take effect at once) and never written.
// Plain C++: callable from any thread, no state kept between calls.
#include "formats/xlsx_cell.h"
#include "formats/xlsx_package.h"
#include "platform/clock.h"
#include "platform/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The lookup stopped at a row: a rule whose match cell is not text (an empty row
// included) reached before any rule matched, or a match on a sheet without a reply column.
class ReplyTableError : public FormatError {
public:
    ReplyTableError(const std::string& message, std::uint32_t row)
        : FormatError(message)
        , row_(row)
    {
    }
    std::uint32_t row() const { return row_; }

private:
    std::uint32_t row_;
};

struct ReplyLookup {
    std::string sheet_name;
    std::optional<std::uint32_t> row; // the rule that answered
    xlsx::Cell reply; // its reply cell, as it stands
};

// The lookup with the row that answered. Throws FileError when the workbook is missing
// or unreadable, FormatError when it is not a sound workbook, ReplyTableError as above.
// `limits`: the workbook reader's (smaller ones keep fuzzing fast).
ReplyLookup lookup_reply(
    const std::filesystem::path& workbook, std::string_view message, const xlsx::PackageLimits& limits = {});

// The reply cell of the first rule that matches, or nothing when no rule matches.
std::optional<xlsx::Cell> read_response_from_excel(const std::filesystem::path& workbook, std::string_view message);
// The same, for a workbook that may be in the middle of being saved: a spreadsheet program
// writes a temporary file and renames it over the workbook, so for a moment the file is
// missing or half written. Such a workbook (FileError, or a FormatError that is no
// ReplyTableError) is read again after 1 s and after 3 s more; the last failure is thrown.
// A rule that stops the lookup (ReplyTableError) is thrown at once.
std::optional<xlsx::Cell> read_response_from_excel(
    const std::filesystem::path& workbook, std::string_view message, Clock& clock);

enum class ReplyKind { text, album, file };

// "$$" anywhere: album; otherwise "##" anywhere: file; otherwise text.
ReplyKind reply_kind(std::string_view reply);
// The part of a file reply after its last "##" (possibly empty).
std::string_view reply_file_name(std::string_view reply);

} // namespace tolvane
