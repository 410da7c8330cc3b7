#include "formats/xlsx_workbook.h"

#include "formats/xlsx_cell_decoding.h"

#include <algorithm>

namespace tolvane::xlsx {

Workbook::Workbook(const std::filesystem::path& path, PackageLimits limits)
    : package_(path, limits)
    , structure_(read_structure(package_))
    , styles_(package_, structure_.styles_part)
{
}

void Workbook::read_first_sheet(std::size_t columns, const RowVisitor& visitor)
{
    // The sheet comes first: it tells which shared strings the kept columns use, so that
    // notes further right cost no memory. Rows that need none go out as it is read.
    const CellDecoder decoder(package_, styles_, structure_.date1904);
    SheetReader reader(columns, decoder);
    {
        auto source = package_.open_part(structure_.sheet_part);
        XmlStream xml(
            *source, package_.message("工作表 “" + structure_.sheet_name + "”（" + structure_.sheet_part + "）"));
        reader.read(xml, source->size_hint(), visitor);
    }
    reader.visit(package_, structure_.shared_strings_part, visitor);
}

const Cell& Sheet::at(std::uint32_t row, std::uint32_t column) const
{
    static const Cell empty;
    for (const auto& [number, cells] : rows) {
        if (number == row)
            return column >= 1 && column <= cells.size() ? cells[column - 1] : empty;
    }
    return empty;
}

Sheet read_first_sheet(const std::filesystem::path& path, std::size_t columns)
{
    Workbook workbook(path);
    Sheet sheet;
    sheet.name = workbook.first_sheet_name();
    workbook.read_first_sheet(columns, [&](const RowView& row) {
        sheet.rows.emplace_back(row.number, row.cells);
        sheet.last_row = row.number;
        sheet.last_column = std::max(sheet.last_column, row.last_column);
        return true;
    });
    return sheet;
}

} // namespace tolvane::xlsx
