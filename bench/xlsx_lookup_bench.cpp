// The reply workbook's lookup, timed and measured for bench/xlsx_compare.py, which runs
// python3-openpyxl on the same workbooks in the same run and prints the ratios:
//   scripts/build build -DTOLVANE_BENCH=ON && bench/xlsx_compare.py build
// Modes:
//   xlsx_lookup_bench generate DIR       writes the benchmark workbooks with libxlsxwriter
//   xlsx_lookup_bench time FILE MESSAGE N  median wall-clock and processor seconds of N lookups
//   xlsx_lookup_bench memory FILE MESSAGE  one lookup in this fresh process: resident KB
//                                          before it and the peak after it
#include "engine/reply_table.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

long status_kb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
    }
    return -1;
}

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
        if (mode == "memory" && argc == 4) {
            const long before = status_kb("VmRSS:");
            const int found = lookup_once(argv[2], argv[3]);
            std::printf("%ld %ld %d\n", before, status_kb("VmHWM:"), found);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: xlsx_lookup_bench generate DIR | time FILE MESSAGE N | memory FILE MESSAGE\n");
    return 2;
}
