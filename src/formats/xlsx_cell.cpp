#include "formats/xlsx_cell.h"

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

// Days since 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::string date_text(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return number_text(serial);
    auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
    std::int64_t days = seconds / 86400;
    const std::int64_t second_of_day = seconds % 86400;
    char buffer[48];
    std::string out;
    if (days > 0) {
        int y;
        unsigned m, d;
        if (days == 60) {
            // Excel counts a 29 February 1900 that never was; show it as Excel does.
            y = 1900, m = 2, d = 29;
        } else {
            // Serial 1 is 1900-01-01; from serial 61 on, 1899-12-30 is day zero.
            const std::int64_t from_epoch = days < 60 ? days - 25568 : days - 25569;
            civil_from_days(from_epoch, y, m, d);
        }
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d);
        out = buffer;
    }
    if (second_of_day != 0 || days == 0) {
        std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", out.empty() ? "" : " ",
            static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
            static_cast<long long>(second_of_day % 60));
        out += buffer;
    }
    return out;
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
        return date_text(cell.number);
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

} // namespace tolvane::xlsx
