// The reply workbook's lookup, timed and measured for bench/xlsx_compare.py, which runs
// the Python peers (bench/xlsx_peers.py) on the same workbooks in the same run and prints
// the ratios (scripts/bench xlsx_lookup runs it).
// Modes:
//   xlsx_lookup_bench generate DIR       writes the benchmark workbooks with libxlsxwriter
//   xlsx_lookup_bench time FILE MESSAGE N  median wall-clock and processor seconds of N lookups
//   xlsx_lookup_bench memory FILE MESSAGE  one lookup in this fresh process, in KB: the
//                                          peak before it, the resident size before and
//                                          after it, the peak during it
//   xlsx_lookup_bench hostile DIR          writes workbooks made to cost memory or time
//   xlsx_lookup_bench cost FILE            one lookup (which may fail) in this fresh
//                                          process: processor seconds and peak resident KB
#include "engine/reply_table.h"
#include "platform/error.h"
#include "process_figures.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tolvane::bench::status_kb;

// rows rules, and per row `extra` more columns: text notes, or (formatted) blank cells
// carrying only a fill, as when the operator formats whole rows.
void write_workbook(const std::string& path, int rows, int extra, bool extra_blank)
{
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "规则");
    lxw_format* fill = workbook_add_format(wb);
    format_set_bg_color(fill, LXW_COLOR_YELLOW);
    worksheet_write_string(ws, 0, 0, "关键词", nullptr);
    worksheet_write_string(ws, 0, 1, "回复", nullptr);
    for (int r = 1; r <= rows; ++r) {
        const std::string match = "关键词" + std::to_string(r) + "，价格和发货时间";
        const std::string reply = "这是第" + std::to_string(r) + "条规则的回复内容，谢谢您的咨询";
        worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, match.c_str(), nullptr);
        worksheet_write_string(ws, static_cast<lxw_row_t>(r), 1, reply.c_str(), nullptr);
        for (int c = 0; c < extra; ++c) {
            const auto col = static_cast<lxw_col_t>(2 + c);
            if (extra_blank) {
                worksheet_write_blank(ws, static_cast<lxw_row_t>(r), col, fill);
            } else {
                const std::string note = "备注" + std::to_string(r) + "-" + std::to_string(c);
                worksheet_write_string(ws, static_cast<lxw_row_t>(r), col, note.c_str(), nullptr);
            }
        }
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void write_parts(const std::string& path, const std::map<std::string, std::string>& parts)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : parts) {
        const zip_int64_t index
            = zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::string relationship(const std::string& id, const std::string& type, const std::string& target)
{
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        + type + "\" Target=\"" + target + "\"/>";
}

// A one-sheet workbook with two shared strings; `change` replaces or adds parts.
void write_hostile(const std::string& path, const std::map<std::string, std::string>& change)
{
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::map<std::string, std::string> parts {
        { "_rels/.rels", rels + relationship("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>" },
        { "xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"规则\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>" },
        { "xl/_rels/workbook.xml.rels",
            rels + relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                + relationship("rId2", "sharedStrings", "sharedStrings.xml")
                + relationship("rId3", "styles", "styles.xml") + "</Relationships>" },
        { "xl/worksheets/sheet1.xml",
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" "
            "t=\"s\"><v>1</v></c></row></sheetData></worksheet>" },
        { "xl/sharedStrings.xml",
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>关键词</t></si>"
            "<si><t>回复</t></si></sst>" },
        { "xl/styles.xml",
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs><xf "
            "numFmtId=\"0\"/>"
            "</cellXfs></styleSheet>" },
    };
    for (const auto& [name, bytes] : change)
        parts[name] = bytes;
    write_parts(path, parts);
}

std::string repeated(const std::string& piece, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    return out;
}

void write_hostile_workbooks(const std::string& dir)
{
    // A shared-string index of 4294967295 (1.9 KB on disk).
    write_hostile(dir + "/shared_string_index_4294967295.xlsx",
        { { "xl/worksheets/sheet1.xml",
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
            "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
            "t=\"s\"><v>4294967295</v></c></row></sheetData></worksheet>" } });
    // 100,000 custom number formats and as many styles (some 2.4 MB on disk).
    std::string formats = "<numFmts>";
    std::string styles = "<cellXfs><xf numFmtId=\"0\"/>";
    for (int i = 0; i < 100000; ++i) {
        const std::string id = std::to_string(200 + i);
        formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"0." + std::to_string(i) + "\"/>";
        styles += "<xf numFmtId=\"" + id + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>";
    }
    write_hostile(dir + "/styles_100000_custom_formats.xlsx",
        { { "xl/styles.xml",
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + formats + "</numFmts>"
                + styles + "</cellXfs></styleSheet>" } });
    // A 60 MB workbook part (defined names after the sheets) and a 60 MB relationships part.
    write_hostile(dir + "/workbook_part_60_mb.xlsx",
        { { "xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"规则\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames>"
                + repeated("<definedName name=\"n\">规则!$A$1:$B$2</definedName>", 60u << 20)
                + "</definedNames></workbook>" } });
    write_hostile(dir + "/relationships_60_mb.xlsx",
        { { "xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                + repeated(relationship("x", "custom", "x.xml"), 60u << 20)
                + relationship("rId1", "worksheet", "worksheets/sheet1.xml")
                + relationship("rId2", "sharedStrings", "sharedStrings.xml") + "</Relationships>" } });
    // A 1 GB file (sparse) with the old-Excel signature and a directory in its second sector.
    {
        std::string head(1024, '\0');
        std::memcpy(head.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        head[0x1A] = 3;
        head[0x1C] = '\xFE';
        head[0x1D] = '\xFF';
        head[0x1E] = 9;
        const char16_t name[] = u"Workbook";
        for (std::size_t i = 0; i < 8; ++i)
            head[512 + 2 * i] = static_cast<char>(name[i]);
        head[512 + 0x40] = 18;
        head[512 + 0x42] = 2;
        const std::string path = dir + "/old_excel_1_gb.xlsx";
        std::ofstream(path, std::ios::binary) << head;
        std::filesystem::resize_file(path, 1ull << 30);
    }
}

int lookup_once(const std::string& file, const std::string& message)
{
    const auto reply = tolvane::read_response_from_excel(std::filesystem::path(file), message);
    return reply ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "generate" && argc == 3) {
            const std::string dir = argv[2];
            write_workbook(dir + "/rules_10000.xlsx", 10000, 0, false);
            write_workbook(dir + "/rules_100000.xlsx", 100000, 0, false);
            write_workbook(dir + "/rules_10000_notes_40_columns.xlsx", 10000, 40, false);
            write_workbook(dir + "/rules_10000_formatted_40_columns.xlsx", 10000, 40, true);
            return 0;
        }
        if (mode == "time" && argc == 5) {
            const int n = std::max(1, std::atoi(argv[4]));
            std::vector<double> seconds;
            std::vector<double> processor;
            int found = 0;
            for (int i = 0; i < n; ++i) {
                const auto start = std::chrono::steady_clock::now();
                const std::clock_t start_clock = std::clock();
                found += lookup_once(argv[2], argv[3]);
                processor.push_back(static_cast<double>(std::clock() - start_clock) / CLOCKS_PER_SEC);
                seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::sort(seconds.begin(), seconds.end());
            std::sort(processor.begin(), processor.end());
            std::printf("%.6f %.6f %d\n", seconds[seconds.size() / 2], processor[processor.size() / 2], found);
            return 0;
        }
        if (mode == "hostile" && argc == 3) {
            write_hostile_workbooks(argv[2]);
            return 0;
        }
        if (mode == "cost" && argc == 3) {
            const std::clock_t start = std::clock();
            std::string outcome = "read";
            try {
                lookup_once(argv[2], "价格");
            } catch (const tolvane::Error& failure) {
                outcome = failure.what();
            }
            std::printf("%.6f %ld\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, status_kb("VmHWM:"));
            std::fprintf(stderr, "%s\n", outcome.c_str());
            return 0;
        }
        if (mode == "memory" && argc == 4) {
            const long peak_before = status_kb("VmHWM:");
            if (!tolvane::bench::reset_peak())
                throw std::runtime_error("cannot reset the peak resident size (/proc/self/clear_refs)");
            const long before = status_kb("VmRSS:");
            lookup_once(argv[2], argv[3]);
            std::printf("%ld %ld %ld %ld\n", peak_before, before, status_kb("VmRSS:"), status_kb("VmHWM:"));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr,
        "usage: xlsx_lookup_bench generate DIR | time FILE MESSAGE N | memory FILE MESSAGE | hostile DIR | cost "
        "FILE\n");
    return 2;
}
