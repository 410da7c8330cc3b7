#pragma once
// Reads the operator's .xlsx workbook: the first sheet in the workbook's own sheet order,
// cell by cell as typed values (text, number, date, truth value, error, empty). The sheet
// is streamed and only the first few columns that the caller asks for are kept; of the
// shared strings only those that these columns use. Memory thus does not grow with what
// the sheet holds further right. Read-only; every failure is a
// tolvane::Error (FileError, FormatError) whose message names the file and the fault.
#include "formats/xlsx_cell.h"
#include "formats/xlsx_package.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolvane::xlsx {

// One row that holds at least one value, in any column.
struct RowView {
    std::uint32_t number; // 1 for the sheet's first row
    const std::vector<Cell>& cells; // the kept columns: cells[0] is column A
    std::uint32_t last_column; // the row's last column that holds a value (1 = A)
};

// Returns false to be handed no further rows.
using RowVisitor = std::function<bool(const RowView&)>;

class Workbook {
public:
    // Opens the file and reads the workbook's structure and styles.
    explicit Workbook(const std::filesystem::path& path, PackageLimits limits = {});
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    const std::string& first_sheet_name() const { return sheet_name_; }
    const std::string& display_path() const { return package_.display_path(); }

    // The first sheet's rows that hold a value, top to bottom, keeping the first `columns`
    // columns of each (at least 1). The whole sheet is read before the first call.
    void read_first_sheet(std::size_t columns, const RowVisitor& visitor);

private:
    struct SharedStrings;

    void read_structure();
    void read_styles(const std::string& part);
    void read_shared_strings(SharedStrings& table);
    void finish_cell(std::string_view type, std::uint32_t style, bool has_value, std::string& value, std::uint32_t row,
        std::uint32_t column, Cell& out, std::size_t& shared_index);

    XlsxPackage package_;
    std::string sheet_name_;
    std::string sheet_part_;
    std::string shared_strings_part_;
    std::vector<bool> date_styles_;
    bool date1904_ = false;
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

// "B7" for row 7, column 2.
std::string cell_reference(std::uint32_t row, std::uint32_t column);

} // namespace tolvane::xlsx
