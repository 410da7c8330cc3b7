// Workbooks made to cost memory or time: each bound is asserted by what the reader
// refuses or how much it reads, not by how long it takes.
#include "formats/compound_file.h"
#include "formats/xlsx_structure.h"
#include "formats/xlsx_workbook.h"
#include "platform/error.h"
#include "temp_dir.h"
#include "workbook_parts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace tolvane::xlsx {
namespace {

using ::testing::HasSubstr;

std::string failure_of(const std::filesystem::path& path, std::size_t columns = 2)
{
    try {
        read_first_sheet(path, columns);
    } catch (const Error& e) {
        return e.what();
    }
    return "no failure";
}

std::string sheet_with(const std::string& rows)
{
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows
        + "</sheetData></worksheet>";
}

TEST(XlsxBounds, SharedStringIndexPastTheTableIsRefusedWithoutATableOfThatSize)
{
    // The highest index there is: a bitmap or table sized by it would take 512 MB or more.
    test::TempDir dir;
    auto parts = test::minimal_workbook_parts();
    parts["xl/worksheets/sheet1.xml"]
        = sheet_with(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>4294967295</v></c></row>)");
    test::write_workbook(dir / "huge_index.xlsx", parts);
    EXPECT_THAT(
        failure_of(dir / "huge_index.xlsx"), HasSubstr("单元格 B1 引用的共享字符串 #4294967295 不存在（共 2 个）"));
    // Also in a column that is not kept.
    EXPECT_THAT(failure_of(dir / "huge_index.xlsx", 1), HasSubstr("#4294967295 不存在"));
}

TEST(XlsxBounds, ManyCustomFormatsAndStylesAreMatchedByNumberFormatId)
{
    // 30,000 custom formats and as many styles, each style naming the format of its own
    // number; only the last format is a date. Matched pairwise, this was quadratic.
    constexpr int count = 30000;
    std::string formats = "<numFmts>";
    std::string styles = R"(<cellXfs><xf numFmtId="0"/>)";
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(200 + i);
        formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"" + (i + 1 == count ? "yyyy-mm-dd" : "0.00") + "\"/>";
        styles += "<xf numFmtId=\"" + id + "\"/>";
    }
    auto parts = test::minimal_workbook_parts();
    parts["xl/styles.xml"] = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        + formats + "</numFmts>" + styles + "</cellXfs></styleSheet>";
    parts["xl/worksheets/sheet1.xml"] = sheet_with(R"(<row r="1"><c r="A1" s=")" + std::to_string(count)
        + R"("><v>45296</v></c><c r="B1" s="1"><v>45296</v></c></row>)");
    test::TempDir dir;
    test::write_workbook(dir / "many_styles.xlsx", parts);
    const Sheet sheet = read_first_sheet(dir / "many_styles.xlsx", 2);
    EXPECT_EQ(sheet.at(1, 1), date_cell(45296));
    EXPECT_EQ(sheet.at(1, 2), number_cell(45296));
}

TEST(XlsxBounds, WorkbookPartIsReadOnlyUpToItsFirstSheet)
{
    // 20 MB of defined names after the sheets: none of it is inflated.
    auto parts = test::minimal_workbook_parts();
    std::string names = "<definedNames>";
    while (names.size() < 20u * 1024 * 1024)
        names += R"(<definedName name="_xlnm._FilterDatabase" hidden="1">规则!$A$1:$B$2</definedName>)";
    parts["xl/workbook.xml"].insert(parts["xl/workbook.xml"].find("</workbook>"), names + "</definedNames>");
    test::TempDir dir;
    test::write_workbook(dir / "long_workbook_part.xlsx", parts);

    XlsxPackage package(dir / "long_workbook_part.xlsx");
    const WorkbookStructure structure = read_structure(package);
    EXPECT_EQ(structure.sheet_name, "规则");
    EXPECT_EQ(structure.sheet_part, "xl/worksheets/sheet1.xml");
    EXPECT_LT(package.bytes_inflated(), 1024u * 1024);
}

TEST(XlsxBounds, RelationshipsPartPastItsLimitIsRefused)
{
    auto parts = test::minimal_workbook_parts();
    std::string& rels = parts["xl/_rels/workbook.xml.rels"];
    std::string padding;
    while (padding.size() < 8u * 1024 * 1024)
        padding += R"(<Relationship Id="x" Type="urn:x" Target="x"/>)";
    rels.insert(rels.find("</Relationships>"), padding);
    test::TempDir dir;
    test::write_workbook(dir / "long_relationships.xlsx", parts);
    EXPECT_THAT(failure_of(dir / "long_relationships.xlsx"),
        HasSubstr("部件 xl/_rels/workbook.xml.rels 解压后有 8 MB，超过 4 MB 的上限，拒绝读取"));
}

// A compound file of `size` bytes (sparse on disk) whose directory, in sector `directory`,
// names `stream`; the allocation table in sector 0 ends the directory's chain at once.
std::string compound_file(std::uint32_t directory, const std::u16string& stream)
{
    std::string bytes(512 * (directory + 2), '\0');
    std::memcpy(bytes.data(), compound_file_signature, 8);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put16(0x1A, 3);
    put16(0x1C, 0xFFFE);
    put16(0x1E, 9);
    put32(0x2C, 1); // one allocation-table sector...
    put32(0x30, directory); // ...the directory's first sector...
    put32(0x4C, 0); // ...and the table in sector 0
    for (std::size_t i = 1; i < 109; ++i)
        put32(0x4C + 4 * i, 0xFFFFFFFF);
    const std::size_t table = 512;
    for (std::uint32_t s = 0; s < 128; ++s)
        put32(table + 4 * s, 0xFFFFFFFF);
    put32(table + 4 * directory, 0xFFFFFFFE);
    const std::size_t entries = 512 * (directory + 1);
    const std::u16string names[] = { u"Root Entry", stream };
    for (std::size_t e = 0; e < 2; ++e) {
        for (std::size_t i = 0; i < names[e].size(); ++i)
            put16(entries + 128 * e + 2 * i, names[e][i]);
        put16(entries + 128 * e + 0x40, static_cast<std::uint16_t>(2 * names[e].size() + 2));
        bytes[entries + 128 * e + 0x42] = e == 0 ? 5 : 2;
    }
    return bytes;
}

TEST(XlsxBounds, CompoundFileCheckReadsOnlyHeaderAndDirectory)
{
    const std::string bytes = compound_file(100, u"EncryptionInfo");
    std::uint64_t read = 0;
    const auto entries = compound_file_entries([&](std::uint64_t offset, char* buffer, std::size_t size) {
        // Everything past the bytes built here reads as the zeros of a 1 GB file.
        const std::size_t n = offset >= (1ull << 30)
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(size, (1ull << 30) - offset));
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = offset + i < bytes.size() ? bytes[offset + i] : '\0';
        read += n;
        return n;
    });
    EXPECT_EQ(entries, (std::vector<std::u16string> { u"Root Entry", u"EncryptionInfo" }));
    EXPECT_LE(read, 3u * 512); // header, directory sector, allocation-table sector
}

TEST(XlsxBounds, GigabyteCompoundFileIsToldApartFromItsDirectory)
{
    test::TempDir dir;
    for (const auto& [stream, says] :
        { std::pair { u"EncryptionInfo", "已加密" }, { u"Workbook", "旧版 Excel 97-2003" } }) {
        const auto path = dir / "big.xlsx";
        test::write_file(path, compound_file(100, stream));
        std::filesystem::resize_file(path, 1ull << 30); // sparse: no gigabyte is written
        EXPECT_THAT(failure_of(path), HasSubstr(says));
    }
}

} // namespace
} // namespace tolvane::xlsx
