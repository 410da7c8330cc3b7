#pragma once
// The workbook's shared-string table, of which only the strings that kept cells use are
// held. The cells' indexes are collected first; the table part is then streamed once,
// keeping the wanted strings and stopping once the last of them is in. Memory grows with
// the number of kept cells, never with an index's value or the table's size.
#include "formats/xlsx_package.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::xlsx {

class SharedStrings {
public:
    // Room for `count` wanted strings, to spare the copies of growing.
    void reserve(std::size_t count) { wanted_.reserve(count); }
    // Notes that a kept cell uses string `index`.
    void want(std::uint32_t index) { wanted_.push_back(index); }

    // Reads the wanted strings from `part` ("" when the workbook has none). `highest` is
    // the highest index any cell uses, kept or not, and `highest_cell` that cell ("B7"):
    // when the table ends before it, the read fails with FormatError naming the cell.
    void read(
        const XlsxPackage& package, const std::string& part, std::uint32_t highest, const std::string& highest_cell);

    // A wanted string, after read().
    std::string_view at(std::uint32_t index) const;

private:
    std::vector<std::uint32_t> wanted_; // sorted and unique once read
    // When the wanted indexes are dense (as writers number strings in order of use), each
    // index's place among them, so that at() need not search; empty otherwise.
    std::vector<std::uint32_t> place_;
    std::string characters_;
    std::vector<std::size_t> starts_ { 0 }; // wanted string i is [starts_[i], starts_[i + 1])
};

} // namespace tolvane::xlsx
