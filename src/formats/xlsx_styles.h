#pragma once
// Which cell styles show numbers as dates. The styles part is streamed; custom number
// formats are looked up through a map, so the time is linear in the part's size.
#include "formats/xlsx_package.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::xlsx {

class DateStyles {
public:
    DateStyles() = default;
    // Reads the cell formats (cellXfs) and custom number formats (numFmts) of `part`.
    DateStyles(const XlsxPackage& package, const std::string& part);

    // Number of cell styles the workbook defines (0 when it has no styles part).
    std::size_t size() const { return is_date_.size(); }
    // Whether style `index` (< size()) has a date or time format.
    bool is_date(std::uint32_t index) const { return is_date_[index]; }

private:
    std::vector<bool> is_date_;
};

} // namespace tolvane::xlsx
