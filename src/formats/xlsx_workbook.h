#pragma once
// Reads the operator's .xlsx workbook: the first sheet in the workbook's own sheet order,
// cell by cell as typed values (text, number, date, truth value, error, empty). The sheet
// is streamed and only the first few columns that the caller asks for are kept; of the
// shared strings only those that these columns use. Memory thus does not grow with what
// the sheet holds further right, nor with a count or index that a file claims. Read-only;
// every failure is a tolvane::Error (FileError, FormatError) whose message names the file
// and the fault.
#include "formats/xlsx_cell.h"
#include "formats/xlsx_package.h"
#include "formats/xlsx_sheet_reader.h"
#include "formats/xlsx_structure.h"
#include "formats/xlsx_styles.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::xlsx {

class Workbook {
public:
    // Opens the file and reads the workbook's structure and styles.
    explicit Workbook(const std::filesystem::path& path, PackageLimits limits = {});
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    const std::string& first_sheet_name() const { return structure_.sheet_name; }
    const std::string& display_path() const { return package_.display_path(); }

    // The first sheet's rows that hold a value, top to bottom, keeping the first `columns`
    // columns of each (at least 1). Rows may go out while the sheet and the shared strings
    // are read; the sheet, and the table through the highest string any cell uses, are
    // read to their end even when the visitor stops early, and a fault in them fails the
    // call even after rows were handed out, ahead of anything the visitor raised.
    void read_first_sheet(std::size_t columns, const RowVisitor& visitor);

private:
    XlsxPackage package_;
    WorkbookStructure structure_;
    DateStyles styles_;
};

// The whole first sheet, for callers that want it at once.
struct Sheet {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::vector<Cell>>> rows; // rows with a value
    std::uint32_t last_row = 0; // 0 when the sheet holds nothing
    std::uint32_t last_column = 0;

    // The cell at row and column (both from 1); empty outside what was kept.
    const Cell& at(std::uint32_t row, std::uint32_t column) const;
};

Sheet read_first_sheet(const std::filesystem::path& path, std::size_t columns);

} // namespace tolvane::xlsx
