#include "formats/xlsx_cell.h"

#include "formats/xlsx_dates.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tolvane::xlsx {

Cell text_cell(std::string text)
{
    return Cell { CellType::text, std::move(text), 0 };
}

Cell number_cell(double value)
{
    return Cell { CellType::number, {}, value };
}

Cell date_cell(double serial)
{
    return Cell { CellType::date, {}, serial };
}

Cell boolean_cell(bool value)
{
    return Cell { CellType::boolean, {}, value ? 1.0 : 0.0 };
}

Cell error_cell(std::string code)
{
    return Cell { CellType::error, std::move(code), 0 };
}

namespace {

std::string number_text(double value)
{
    // Whole numbers as integers (what the operator typed), the rest in the shortest form
    // that reads back to the same double.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        return buffer;
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return "?";
    return std::string(buffer, end);
}

} // namespace

std::string to_display_text(const Cell& cell)
{
    switch (cell.type) {
    case CellType::empty:
        return {};
    case CellType::text:
    case CellType::error:
        return cell.text;
    case CellType::number:
        return number_text(cell.number);
    case CellType::date:
        return serial_date_text(cell.number).value_or(number_text(cell.number));
    case CellType::boolean:
        return cell.number != 0 ? "TRUE" : "FALSE";
    }
    return {};
}

const char* type_name(CellType type)
{
    switch (type) {
    case CellType::empty:
        return "空单元格";
    case CellType::text:
        return "文本";
    case CellType::number:
        return "数字";
    case CellType::date:
        return "日期";
    case CellType::boolean:
        return "逻辑值";
    case CellType::error:
        return "错误值";
    }
    return "?";
}

std::string describe(const Cell& cell)
{
    if (cell.type == CellType::empty)
        return type_name(cell.type);
    if (cell.type == CellType::text)
        return std::string("文本 “") + cell.text + "”";
    return std::string(type_name(cell.type)) + " " + to_display_text(cell);
}

std::string cell_reference(std::uint32_t row, std::uint32_t column)
{
    std::string letters;
    while (column > 0) {
        --column;
        letters.insert(letters.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return letters + std::to_string(row);
}

} // namespace tolvane::xlsx
