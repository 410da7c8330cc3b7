#include "phone_backend.h"

#include <xlsxwriter.h>

namespace tolvane::test {

void write_workbook(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& rules)
{
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "回复");
    worksheet_write_string(sheet, 0, 0, "关键词", nullptr);
    worksheet_write_string(sheet, 0, 1, "回复", nullptr);
    lxw_row_t row = 1;
    for (const auto& [match, reply] : rules) {
        worksheet_write_string(sheet, row, 0, match.c_str(), nullptr);
        if (!reply.empty())
            worksheet_write_string(sheet, row, 1, reply.c_str(), nullptr);
        ++row;
    }
    workbook_close(workbook);
}

} // namespace tolvane::test
