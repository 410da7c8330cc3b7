#pragma once
// The workbook's shared-string table, of which only the strings that kept cells use are
// read. SharedStringItems streams the table's items in order, once; SharedStrings holds
// the wanted ones when the cells use them out of the table's order. Memory grows with the
// number of kept cells, never with an index's value or the table's size.
#include "formats/xlsx_package.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::xlsx {

class SharedStringItems {
public:
    // The items of `part` ("" or a missing part: a table without items).
    SharedStringItems(const XlsxPackage& package, const std::string& part);
    ~SharedStringItems();
    SharedStringItems(const SharedStringItems&) = delete;
    SharedStringItems& operator=(const SharedStringItems&) = delete;

    // Appends the text of item `index` (escapes decoded) to `out`; `index` lies past every
    // item read so far. False when the table ends before it.
    bool append(std::uint32_t index, std::string& out);
    // Reads on through item `highest`, the highest index any cell uses; when the table ends
    // before it, fails with FormatError naming that cell (`highest_cell`, "B7").
    void finish(std::uint32_t highest, const std::string& highest_cell);
    // The part's inflated size as it declares it; 0 when unknown.
    std::size_t size_hint() const;

private:
    struct Stream;
    const XlsxPackage& package_;
    std::unique_ptr<Stream> stream_; // null without items
    std::size_t count_ = 0; // items read
};

class SharedStrings {
public:
    // Room for `count` wanted strings, to spare the copies of growing.
    void reserve(std::size_t count) { wanted_.reserve(count); }
    // Notes that a kept cell uses string `index`.
    void want(std::uint32_t index) { wanted_.push_back(index); }

    // Reads the wanted strings from `part`; fails as SharedStringItems::finish.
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
