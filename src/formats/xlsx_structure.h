#pragma once
// Where a workbook keeps what the reader needs: its first sheet (in the workbook's own
// sheet order, not by part name), the shared strings, the styles, and its date system.
#include "formats/xlsx_package.h"

#include <string>

namespace tolvane::xlsx {

struct WorkbookStructure {
    std::string sheet_name;
    std::string sheet_part;
    std::string shared_strings_part; // empty when the workbook has none
    std::string styles_part; // empty when the workbook has none
    bool date1904 = false;
};

// Reads the package's relationships and the workbook part up to its first sheet. Fails
// (FormatError) when there is no workbook, no sheet, or the first sheet is not a worksheet.
WorkbookStructure read_structure(const XlsxPackage& package);

} // namespace tolvane::xlsx
