#include "formats/xlsx_cell_decoding.h"

#include "formats/xlsx_dates.h"
#include "formats/xlsx_escapes.h"
#include "formats/xlsx_text.h"
#include "formats/xlsx_xml_stream.h"

namespace tolvane::xlsx {

bool parse_reference(std::string_view reference, std::uint32_t& row, std::uint32_t& column)
{
    std::size_t i = 0;
    column = 0;
    while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
        column = column * 26 + static_cast<std::uint32_t>(reference[i] - 'A' + 1);
        if (column > max_columns)
            return false;
        ++i;
    }
    if (i == 0 || i == reference.size())
        return false;
    return parse_whole(reference.substr(i), row) && row >= 1 && row <= max_rows;
}

void CellDecoder::fail(std::uint32_t row, std::uint32_t column, const std::string& what) const
{
    package_.fail("单元格 " + cell_reference(row, column) + " " + what + "，文件可能已损坏");
}

std::optional<std::uint32_t> CellDecoder::decode(
    CellMarkup& cell, std::uint32_t row, std::uint32_t column, Cell& out) const
{
    if (!cell.has_value)
        return std::nullopt;
    const std::string_view type = cell.type;
    if (is(type, "s")) {
        std::uint32_t index;
        if (!parse_whole(cell.value, index))
            fail(row, column, "的共享字符串编号无法识别");
        out.type = CellType::text;
        return index;
    }
    if (is(type, "str") || is(type, "inlineStr")) {
        out.type = CellType::text;
        decode_escapes(cell.value);
        out.text.swap(cell.value);
    } else if (is(type, "b")) {
        const auto v = trim_xml_space(cell.value);
        out.type = CellType::boolean;
        if (is(v, "1") || is(v, "true"))
            out.number = 1;
        else if (!is(v, "0") && !is(v, "false"))
            fail(row, column, "的逻辑值无法识别");
    } else if (is(type, "e")) {
        out.type = CellType::error;
        out.text.assign(trim_xml_space(cell.value));
    } else if (is(type, "d")) {
        const auto serial = parse_iso_date(cell.value);
        if (!serial)
            fail(row, column, "的日期无法识别");
        out.type = CellType::date;
        out.number = *serial;
    } else if (type.empty() || is(type, "n")) {
        decode_number(cell, row, column, out);
    } else {
        fail(row, column, "的类型 “" + cell.type + "” 无法识别");
    }
    return std::nullopt;
}

void CellDecoder::decode_number(const CellMarkup& cell, std::uint32_t row, std::uint32_t column, Cell& out) const
{
    if (trim_xml_space(cell.value).empty())
        return;
    if (!parse_whole(cell.value, out.number))
        fail(row, column, "的数值无法识别");
    out.type = CellType::number;
    if (cell.style == 0 && styles_.size() == 0)
        return;
    if (cell.style >= styles_.size()) {
        if (cell.style != 0)
            fail(row, column, "的样式编号 " + std::to_string(cell.style) + " 不存在");
    } else if (styles_.is_date(cell.style)) {
        out.type = CellType::date;
        if (date1904_)
            out.number += days_1904_to_1900;
    }
}

} // namespace tolvane::xlsx
