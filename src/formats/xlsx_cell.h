#pragma once
// A typed cell value as the xlsx reader hands it out, and its one-line text form.
#include <cstdint>
#include <string>

namespace tolvane::xlsx {

enum class CellType { empty, text, number, date, boolean, error };

struct Cell {
    CellType type = CellType::empty;
    // text: the value as it stands (UTF-8, possibly empty); error: the code, e.g. "#N/A".
    std::string text;
    // number: the value; date: Excel's 1900-system serial (days, fraction = time of day,
    // 1 = 1900-01-01) also for workbooks kept in the 1904 system; boolean: 1 or 0.
    double number = 0;

    bool operator==(const Cell&) const = default;
};

Cell text_cell(std::string text);
Cell number_cell(double value);
Cell date_cell(double serial);
Cell boolean_cell(bool value);
Cell error_cell(std::string code);

// The value as text: a text as it stands; a number in its shortest decimal form ("42",
// "0.5", "1e+20"); a date as "2024-01-05", "2024-01-05 13:30:00" or "13:30:00"; "TRUE" or
// "FALSE"; an error's code; "" for an empty cell.
std::string to_display_text(const Cell& cell);

// The type's Chinese name for messages: "文本", "数字", "日期", "逻辑值", "错误值", "空单元格".
const char* type_name(CellType type);

// "数字 42", "日期 2024-01-05", "空单元格", "文本 “价格”": what a message says a cell holds.
std::string describe(const Cell& cell);

// "B7" for row 7, column 2.
std::string cell_reference(std::uint32_t row, std::uint32_t column);

} // namespace tolvane::xlsx
