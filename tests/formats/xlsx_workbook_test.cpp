#include "formats/xlsx_workbook.h"

#include "platform/error.h"
#include "temp_dir.h"
#include "workbook_parts.h"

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

std::string sheet_part(const std::string& rows)
{
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows
        + "</sheetData></worksheet>";
}

std::string table_part(int items)
{
    static const char* const texts[] = { "甲", "乙", "丙", "丁", "戊_x0041_" };
    std::string table = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    for (int i = 0; i < items; ++i)
        table += std::string("<si><t>") + texts[i] + "</t></si>";
    return table + "</sst>";
}

// Cells that use the table in its order (rows handed out as the table streams) and out of
// it (the wanted strings held) read alike: repeats, skipped items, escapes, and the cells
// that are no shared string between them.
TEST(XlsxWorkbook, SharedStringsInTheTablesOrderOrNotReadAlike)
{
    const struct {
        const char* name;
        const char* rows;
    } sheets[] = {
        { "in_order.xlsx",
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
            R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="s"><v>3</v></c><c r="C2" t="s"><v>4</v></c></row>)"
            R"(<row r="3"><c r="A3" t="e"><v>#N/A</v></c><c r="B3"><v>42.5</v></c></row>)"
            R"(<row r="4"><c r="A4" t="inlineStr"><is><t>自己的</t></is></c><c r="B4" t="s"><v>4</v></c></row>)" },
        { "out_of_order.xlsx",
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
            R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="s"><v>3</v></c><c r="C2" t="s"><v>2</v></c></row>)"
            R"(<row r="3"><c r="A3" t="e"><v>#N/A</v></c><c r="B3"><v>42.5</v></c></row>)"
            R"(<row r="4"><c r="A4" t="inlineStr"><is><t>自己的</t></is></c><c r="B4" t="s"><v>4</v></c></row>)"
            R"(<row r="5"><c r="A5" t="s"><v>0</v></c></row>)" },
    };
    test::TempDir dir;
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        auto parts = test::minimal_workbook_parts();
        parts["xl/worksheets/sheet1.xml"] = sheet_part(sheet.rows);
        parts["xl/sharedStrings.xml"] = table_part(5);
        test::write_workbook(dir / sheet.name, parts);
        const Sheet read = read_first_sheet(dir / sheet.name, 2);
        EXPECT_EQ(read.at(1, 1), text_cell("甲"));
        EXPECT_EQ(read.at(1, 2), text_cell("乙"));
        EXPECT_EQ(read.at(2, 1), text_cell("乙"));
        EXPECT_EQ(read.at(2, 2), text_cell("丁"));
        EXPECT_EQ(read.at(2, 3), Cell {});
        EXPECT_EQ(read.at(3, 1), error_cell("#N/A"));
        EXPECT_EQ(read.at(3, 2), number_cell(42.5));
        EXPECT_EQ(read.at(4, 1), text_cell("自己的"));
        EXPECT_EQ(read.at(4, 2), text_cell("戊A"));
        EXPECT_EQ(read.last_column, 3u);
    }
}

// A string missing from the table fails the read even when the visitor stopped before the
// row that uses it, and ahead of what the visitor itself raised.
TEST(XlsxWorkbook, TableFaultFailsWhateverTheVisitorDid)
{
    test::TempDir dir;
    auto parts = test::minimal_workbook_parts();
    parts["xl/worksheets/sheet1.xml"]
        = sheet_part(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                     R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="s"><v>3</v></c></row>)");
    parts["xl/sharedStrings.xml"] = table_part(3);
    test::write_workbook(dir / "short_table.xlsx", parts);
    const auto failure = [&](const RowVisitor& visitor) {
        try {
            Workbook(dir / "short_table.xlsx").read_first_sheet(2, visitor);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    const std::string missing = "单元格 B2 引用的共享字符串 #3 不存在（共 3 个）";
    EXPECT_THAT(failure([](const RowView&) { return false; }), HasSubstr(missing));
    EXPECT_THAT(failure([](const RowView&) -> bool { throw FormatError("第 1 行不对"); }), HasSubstr(missing));
    EXPECT_THAT(failure([](const RowView&) { return true; }), HasSubstr(missing));
}

// Rows whose kept cells need no shared string (openpyxl writes every text inline) go out
// while the sheet is read; from the first that uses the table, rows wait for it and keep
// their place. A fault further down the sheet fails the call all the same, whatever the
// visitor did with the rows it was handed.
TEST(XlsxWorkbook, RowsWithoutSharedStringsGoOutAsTheSheetIsRead)
{
    const std::string inline_rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&#20851;&#38190;&#35789;</t></is></c>)"
                                    R"(<c r="B1" t="s"><v>1</v></c></row>)"
                                    R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a &amp; b</t></is></c></row>)";
    test::TempDir dir;
    auto parts = test::minimal_workbook_parts();
    parts["xl/sharedStrings.xml"] = table_part(2);
    parts["xl/worksheets/sheet1.xml"] = sheet_part(inline_rows + R"(<row r="3"><c r="A3" t="s"><v>0</v></c></row>)"
        + R"(<row r="4"><c r="A4" t="inlineStr"><is><t>后</t></is></c><c r="B4"><v>7</v></c></row>)");
    test::write_workbook(dir / "mixed.xlsx", parts);
    const Sheet mixed = read_first_sheet(dir / "mixed.xlsx", 1);
    ASSERT_EQ(mixed.rows.size(), 4u);
    EXPECT_EQ(mixed.at(1, 1), text_cell("关键词"));
    EXPECT_EQ(mixed.at(2, 1), text_cell("a & b"));
    EXPECT_EQ(mixed.at(3, 1), text_cell("甲"));
    EXPECT_EQ(mixed.at(4, 1), text_cell("后"));
    EXPECT_EQ(mixed.last_column, 2u);

    parts["xl/worksheets/sheet1.xml"] = sheet_part(inline_rows + R"(<row r="2"><c r="A2"><v>1</v></c></row>)");
    test::write_workbook(dir / "rows_out_of_order.xlsx", parts);
    const RowVisitor visitors[] = {
        [](const RowView&) { return true; },
        [](const RowView&) { return false; },
        [](const RowView&) -> bool { throw FormatError("第 1 行不对"); },
    };
    for (const RowVisitor& visitor : visitors) {
        std::vector<std::uint32_t> seen;
        std::string failure = "no failure";
        try {
            Workbook(dir / "rows_out_of_order.xlsx").read_first_sheet(1, [&](const RowView& row) {
                seen.push_back(row.number);
                return visitor(row);
            });
        } catch (const Error& e) {
            failure = e.what();
        }
        EXPECT_THAT(failure, HasSubstr("行顺序错乱"));
        ASSERT_FALSE(seen.empty()); // handed out before the fault was met
        EXPECT_EQ(seen.front(), 1u);
    }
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
        { "stored_part_wrong_crc.xlsx", "部件 xl/worksheets/sheet1.xml 已损坏：校验和不符" },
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
