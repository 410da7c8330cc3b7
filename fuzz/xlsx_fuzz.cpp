// The reply workbook's reader on any file, as the program uses it: a whole lookup of a
// message (the zip container, the compound-file check of old and encrypted workbooks, the
// workbook's structure, styles, shared strings and the first sheet), and the sheet read by
// visitors that stop early and that throw, as lookups end. Each reads or fails with a
// tolvane::Error; a visitor's own failure comes through as it was thrown. The size limits
// are smaller than the program's so that each input stays fast; the code that enforces
// them is the same.
#include "engine/reply_table.h"
#include "formats/xlsx_workbook.h"
#include "platform/error.h"
#include "scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class VisitorStop : public tolvane::FormatError {
public:
    VisitorStop()
        : FormatError("the visitor stopped the reading")
    {
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = fuzz::scratch_folder() / "自动回复配置.xlsx";
    // The whole input is the file (so that seed workbooks stay whole); what is looked up
    // and where the visitor stops follow from its size.
    static const char* const messages[] = { "价格", "你好", "", "a", "关键词", "回复" };
    const std::string message = messages[size % 6];
    const std::size_t stop_at = size / 6 % 9;
    const bool throw_at_stop = size / 54 % 2 == 1;
    fuzz::put(path, std::string_view(reinterpret_cast<const char*>(data), size));

    tolvane::xlsx::PackageLimits limits;
    limits.max_part_size = 8 * 1024 * 1024;
    limits.ratio_check_from = 1024 * 1024;
    limits.max_structure_part_size = 256 * 1024;
    try {
        const tolvane::ReplyLookup lookup = tolvane::lookup_reply(path, message, limits);
        if (lookup.row && *lookup.row < 2)
            std::abort(); // row 1 holds the titles
        (void)tolvane::xlsx::describe(lookup.reply);
    } catch (const tolvane::Error&) {
    }

    try {
        tolvane::xlsx::Workbook workbook(path, limits);
        std::size_t rows = 0;
        workbook.read_first_sheet(2, [&](const tolvane::xlsx::RowView& row) {
            for (const auto& cell : row.cells)
                (void)tolvane::xlsx::describe(cell);
            if (++rows < stop_at || stop_at == 0)
                return true;
            if (throw_at_stop)
                throw VisitorStop();
            return false;
        });
    } catch (const VisitorStop&) {
    } catch (const tolvane::Error&) {
    }
    return 0;
}
