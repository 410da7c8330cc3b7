#include "engine/reply_table.h"

#include "formats/xlsx_workbook.h"

namespace tolvane {

namespace {

constexpr std::uint32_t header_row = 1;

[[noreturn]] void stop_at_empty_row(const xlsx::Workbook& workbook, std::uint32_t row)
{
    throw ReplyTableError("自动回复配置 “" + workbook.display_path() + "” 第 " + std::to_string(row)
            + " 行是空行，但下面还有内容，无法继续匹配；规则之间不能有空行，请删除这一行",
        row);
}

[[noreturn]] void stop_at(const xlsx::Workbook& workbook, std::uint32_t row, const xlsx::Cell& match_cell)
{
    const std::string where = "自动回复配置 “" + workbook.display_path() + "” 第 " + std::to_string(row) + " 行";
    if (match_cell.type == xlsx::CellType::empty) {
        throw ReplyTableError(
            where + "的第一列（匹配内容）是空的，下面还有内容，无法继续匹配；请填写匹配内容或删除这一行", row);
    }
    throw ReplyTableError(where + "的第一列（匹配内容）是" + xlsx::describe(match_cell)
            + "，不是文本，无法继续匹配；请把它改成文本（例如在 Excel 中设置单元格格式为“文本”后重新输入）",
        row);
}

} // namespace

ReplyLookup lookup_reply(const std::filesystem::path& path, std::string_view message, const xlsx::PackageLimits& limits)
{
    xlsx::Workbook workbook(path, limits);
    ReplyLookup result;
    result.sheet_name = workbook.first_sheet_name();
    std::uint32_t width = 0;
    std::uint32_t next_rule = header_row + 1;
    // Only rows that hold a value are seen here; a row skipped over is an empty rule,
    // which stops the lookup only because a later row (this one) holds a value.
    workbook.read_first_sheet(2, [&](const xlsx::RowView& row) {
        width = std::max(width, row.last_column);
        if (result.row)
            return width < 2; // matched: read on only to learn whether a reply column exists
        if (row.number == header_row)
            return true;
        if (row.number > next_rule)
            stop_at_empty_row(workbook, next_rule);
        next_rule = row.number + 1;
        const xlsx::Cell& match_cell = row.cells[0];
        if (match_cell.type != xlsx::CellType::text)
            stop_at(workbook, row.number, match_cell);
        if (match_cell.text.find(message) != std::string::npos) {
            result.row = row.number;
            result.reply = row.cells[1];
            return width < 2;
        }
        return true;
    });
    if (result.row && width < 2) {
        throw ReplyTableError("自动回复配置 “" + workbook.display_path() + "” 只有一列：第 "
                + std::to_string(*result.row) + " 行匹配了消息，但表中没有第二列（回复内容）",
            *result.row);
    }
    return result;
}

std::optional<xlsx::Cell> read_response_from_excel(const std::filesystem::path& workbook, std::string_view message)
{
    auto result = lookup_reply(workbook, message);
    if (!result.row)
        return std::nullopt;
    return std::move(result.reply);
}

std::optional<xlsx::Cell> read_response_from_excel(
    const std::filesystem::path& workbook, std::string_view message, Clock& clock)
{
    static constexpr std::chrono::seconds waits[] = { std::chrono::seconds(1), std::chrono::seconds(3) };
    for (const auto wait : waits) {
        try {
            return read_response_from_excel(workbook, message);
        } catch (const ReplyTableError&) {
            throw;
        } catch (const FileError&) {
        } catch (const FormatError&) {
        }
        clock.sleep_for(wait);
    }
    return read_response_from_excel(workbook, message);
}

ReplyKind reply_kind(std::string_view reply)
{
    if (reply.find("$$") != std::string_view::npos)
        return ReplyKind::album;
    if (reply.find("##") != std::string_view::npos)
        return ReplyKind::file;
    return ReplyKind::text;
}

std::string_view reply_file_name(std::string_view reply)
{
    const auto last = reply.rfind("##");
    return last == std::string_view::npos ? std::string_view {} : reply.substr(last + 2);
}

} // namespace tolvane
