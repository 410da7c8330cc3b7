#include "formats/xlsx_workbook.h"

#include "platform/error.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvane::xlsx {
namespace {

using ::testing::HasSubstr;

std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(TOLVANE_FIXTURES_DIR) / "xlsx" / name;
}

struct Expected {
    std::uint32_t row;
    Cell cell;
    const char* shown;
};

// Every kind of value libxlsxwriter writes, one per row of column A.
TEST(XlsxWorkbook, TypedValuesFromLibxlsxwriter)
{
    const Sheet sheet = read_first_sheet(fixture("typed_values.xlsx"), 1);
    const Expected cases[] = {
        { 1, text_cell("文本"), "文本" }, { 2, number_cell(42), "42" }, { 3, number_cell(0.5), "0.5" },
        { 4, date_cell(45296), "2024-01-05" }, // built-in format 14
        { 5, date_cell(45296.5625), "2024-01-05 13:30:00" }, // custom yyyy"年"m"月"d"日" hh:mm
        { 6, date_cell(0.5625), "13:30:00" }, // time only
        { 7, number_cell(0.125), "0.125" }, // a percentage is a number
        { 8, boolean_cell(true), "TRUE" }, { 9, boolean_cell(false), "FALSE" },
        { 10, text_cell("AB"), "AB" }, // t="str": a formula's text result
        { 11, text_cell(""), "" }, // empty text, said so by the file
        { 12, number_cell(2), "2" }, // formula with a number result
        { 13, text_cell("红色加粗"), "红色加粗" }, // rich text runs joined
        { 14, Cell {}, "" }, // formatted but empty
        { 15, number_cell(12345), "12345" }, // a number under the text format "@"
        { 16, text_cell("第一行\n第二行"), "第一行\n第二行" }, { 17, text_cell("  前后空格  "), "  前后空格  " },
        { 18, text_cell("&<>\"'"), "&<>\"'" },
        { 19, text_cell("甲\r\n乙\t丙"), "甲\r\n乙\t丙" }, // stored as _x000D_ and _x0009_
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        EXPECT_EQ(sheet.at(c.row, 1), c.cell);
        EXPECT_EQ(to_display_text(sheet.at(c.row, 1)), c.shown);
    }
    // Row 14 holds no value and is not reported as a row at all.
    EXPECT_EQ(sheet.rows.size(), 18u);
    EXPECT_EQ(sheet.last_row, 19u);
}

TEST(XlsxWorkbook, EmptyTextIsToldFromEmptyCell)
{
    const Sheet sheet = read_first_sheet(fixture("typed_values.xlsx"), 1);
    EXPECT_EQ(sheet.at(11, 1).type, CellType::text);
    EXPECT_EQ(sheet.at(14, 1).type, CellType::empty);
}

TEST(XlsxWorkbook, FirstSheetIsTheWorkbooksFirstNotSheet1)
{
    const Sheet sheet = read_first_sheet(fixture("first_sheet_not_sheet1.xlsx"), 2);
    EXPECT_EQ(sheet.name, "当前规则");
    EXPECT_EQ(sheet.at(2, 2), text_cell("第一个工作表的回复"));
}

TEST(XlsxWorkbook, SparseRowsAndCellsBeyondTheKeptColumns)
{
    const Sheet sheet = read_first_sheet(fixture("sparse_rows.xlsx"), 2);
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, cells] : sheet.rows)
        numbers.push_back(number);
    // Row 5 holds a value only in D, row 12 only in Z; rows 6, 41 and 61 are formatting only.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t> { 2, 5, 7, 12 }));
    EXPECT_EQ(sheet.at(2, 1), text_cell("a2"));
    EXPECT_EQ(sheet.at(2, 2), text_cell("b2"));
    EXPECT_EQ(sheet.at(5, 1).type, CellType::empty);
    EXPECT_EQ(sheet.at(7, 2), text_cell("b7"));
    EXPECT_EQ(sheet.last_row, 12u);
    EXPECT_EQ(sheet.last_column, 26u);
    for (const auto& [number, cells] : sheet.rows)
        EXPECT_EQ(cells.size(), 2u);
}

TEST(XlsxWorkbook, CellsWithoutReferencesFollowEachOther)
{
    const Sheet sheet = read_first_sheet(fixture("no_cell_references.xlsx"), 3);
    EXPECT_EQ(sheet.at(2, 1), text_cell("你好"));
    EXPECT_EQ(sheet.at(2, 3), text_cell("备注"));
    EXPECT_EQ(sheet.at(3, 1), text_cell("价格"));
    EXPECT_EQ(sheet.at(3, 2), number_cell(100));
    EXPECT_EQ(sheet.last_row, 3u);
}

TEST(XlsxWorkbook, InlineStringsAndErrorsFromOpenpyxl)
{
    const Sheet sheet = read_first_sheet(fixture("inline_strings.xlsx"), 2);
    EXPECT_EQ(sheet.name, "规则");
    EXPECT_EQ(sheet.at(1, 1), text_cell("关键词"));
    EXPECT_EQ(sheet.at(3, 2), text_cell("资料##价格表.pdf"));
    EXPECT_EQ(sheet.at(4, 2), error_cell("#N/A"));
}

TEST(XlsxWorkbook, Date1904SystemGivesTheSameDay)
{
    const Sheet sheet = read_first_sheet(fixture("date1904.xlsx"), 1);
    EXPECT_EQ(sheet.at(2, 1).type, CellType::date);
    EXPECT_EQ(to_display_text(sheet.at(2, 1)), "2024-01-05");
}

TEST(XlsxWorkbook, LibreOfficeTypesWhatItRecognised)
{
    const Sheet sheet = read_first_sheet(fixture("rules_libreoffice.xlsx"), 2);
    EXPECT_EQ(sheet.at(2, 1), text_cell("你好在吗"));
    EXPECT_EQ(sheet.at(3, 2), text_cell("资料##价格表.pdf"));
    EXPECT_EQ(sheet.at(4, 1), number_cell(123));
    EXPECT_EQ(sheet.at(5, 1).type, CellType::date);
    EXPECT_EQ(to_display_text(sheet.at(5, 1)), "2024-01-05");
}

TEST(XlsxWorkbook, PhoneticRunsAreNotPartOfTheText)
{
    const Sheet sheet = read_first_sheet(fixture("shared_strings_phonetic_runs.xlsx"), 2);
    EXPECT_EQ(sheet.at(2, 2), text_cell("東京タワー"));
}

TEST(XlsxWorkbook, PathWithChineseFolderAndReadOnlyFileIsReadAndLeftUntouched)
{
    test::TempDir dir;
    const auto path = dir / "配置 文件夹" / "自动回复配置.xlsx";
    const std::string bytes = test::read_file(fixture("reply_rules.xlsx"));
    test::write_file(path, bytes);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const auto written = std::filesystem::last_write_time(path);

    const Sheet sheet = read_first_sheet(path, 2);
    EXPECT_EQ(sheet.at(2, 1), text_cell("你好在吗"));
    EXPECT_EQ(test::read_file(path), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

TEST(XlsxWorkbook, VisitorCanStopEarly)
{
    Workbook workbook(fixture("reply_rules.xlsx"));
    std::vector<std::uint32_t> seen;
    workbook.read_first_sheet(2, [&](const RowView& row) {
        seen.push_back(row.number);
        return row.number < 3;
    });
    EXPECT_EQ(seen, (std::vector<std::uint32_t> { 1, 2, 3 }));
}

struct Broken {
    const char* file;
    const char* says;
};

// Each unreadable file fails with a message that names the file and the fault.
TEST(XlsxWorkbook, UnreadableFilesFailWithTheirReason)
{
    const Broken cases[] = {
        { "missing.xlsx", "找不到工作簿文件" },
        { "empty_file.xlsx", "文件是空的" },
        { "truncated.xlsx", "文件不完整或已损坏" },
        { "half_saved.xlsx", "文件不完整或已损坏" },
        { "encrypted.xlsx", "已加密" },
        { "legacy_xls_renamed.xlsx", "旧版 Excel 97-2003 工作簿（.xls）" },
        { "csv_renamed.xlsx", "改了扩展名的 CSV" },
        { "not_a_workbook.xlsx", "这不是 Excel 工作簿" },
        { "zip_bomb.xlsx", "疑似 ZIP 炸弹" },
        { "doctype_external_entity.xlsx", "文档类型声明（DOCTYPE）" },
        { "billion_laughs_shared_strings.xlsx", "文档类型声明（DOCTYPE）" },
        { "doctype_in_workbook_part.xlsx", "文档类型声明（DOCTYPE）" },
        { "shared_string_index_out_of_range.xlsx", "单元格 B2 引用的共享字符串 #99 不存在" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            read_first_sheet(fixture(c.file), 2);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says));
            EXPECT_THAT(e.what(), HasSubstr(c.file));
        }
    }
}

TEST(XlsxWorkbook, PartBeyondTheSizeLimitIsRefused)
{
    PackageLimits limits;
    limits.max_part_size = 1024;
    try {
        Workbook workbook(fixture("typed_values.xlsx"), limits);
        workbook.read_first_sheet(1, [](const RowView&) { return true; });
        ADD_FAILURE() << "no failure";
    } catch (const FormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("超过 1 KB 的上限，疑似 ZIP 炸弹"));
    }
}

TEST(XlsxWorkbook, FolderIsNoWorkbook)
{
    EXPECT_THROW(read_first_sheet(fixture(""), 2), FileError);
}

} // namespace
} // namespace tolvane::xlsx
