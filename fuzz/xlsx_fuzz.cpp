// The reply workbook's reader on any file: the zip container, the compound-file check of
// old and encrypted workbooks, the workbook's structure, styles, shared strings and the
// first sheet. It reads or fails with a tolvane::Error; limits are smaller than the
// program's so that each input stays fast, the code that enforces them is the same.
#include "formats/xlsx_workbook.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path scratch_file()
{
    const std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    return folder / ("tolvane-xlsx-fuzz-" + std::to_string(getpid()) + ".xlsx");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = scratch_file();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    tolvane::xlsx::PackageLimits limits;
    limits.max_part_size = 8 * 1024 * 1024;
    limits.ratio_check_from = 1024 * 1024;
    limits.max_structure_part_size = 256 * 1024;
    try {
        tolvane::xlsx::Workbook workbook(path, limits);
        workbook.read_first_sheet(3, [](const tolvane::xlsx::RowView& row) {
            for (const auto& cell : row.cells)
                (void)tolvane::xlsx::describe(cell);
            return true;
        });
    } catch (const tolvane::Error&) {
    }
    return 0;
}
