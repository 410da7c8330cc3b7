#pragma once
// From a cell's markup in a worksheet to a typed Cell: the type attribute decides (shared
// string, inline or formula text, truth value, error, ISO date, number), and a number
// whose style has a date format is a date.
#include "formats/xlsx_cell.h"
#include "formats/xlsx_package.h"
#include "formats/xlsx_styles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::xlsx {

inline constexpr std::uint32_t max_rows = 1048576;
inline constexpr std::uint32_t max_columns = 16384;

// "B7" -> row 7, column 2. False when the text is not a cell reference within the sheet's
// bounds.
bool parse_reference(std::string_view reference, std::uint32_t& row, std::uint32_t& column);

// What a worksheet's markup says of one cell.
struct CellMarkup {
    std::string type; // the "t" attribute; empty for a number
    std::uint32_t style = 0; // the "s" attribute
    bool has_value = false; // a <v> or an inline string was there
    std::string value; // the text of <v>, or of the inline string's runs
};

class CellDecoder {
public:
    CellDecoder(const XlsxPackage& package, const DateStyles& styles, bool date1904)
        : package_(package)
        , styles_(styles)
        , date1904_(date1904)
    {
    }

    // Decodes the cell at row and column into `out`, which arrives empty (its text's
    // capacity is reused). A shared string gives out.type text and returns its index, to be
    // resolved once the table is read. Fails with FormatError naming the cell.
    std::optional<std::uint32_t> decode(CellMarkup& cell, std::uint32_t row, std::uint32_t column, Cell& out) const;

private:
    void decode_number(const CellMarkup& cell, std::uint32_t row, std::uint32_t column, Cell& out) const;
    [[noreturn]] void fail(std::uint32_t row, std::uint32_t column, const std::string& what) const;

    const XlsxPackage& package_;
    const DateStyles& styles_;
    bool date1904_;
};

} // namespace tolvane::xlsx
