#pragma once
// Reads a worksheet part in one streamed pass and hands out, for each row that holds a
// value, the first few columns. Rows go out as they are read while their kept cells need
// nothing of the shared-string table (numbers, inline and formula texts: sheets written
// without the table cost no memory that grows with them). From the first row that uses a
// shared string on, rows are kept, their shared strings as indexes, and handed out once
// the sheet is read, resolved from the table: while the table is streamed when the cells
// use its strings in its order (as writers number them), from the wanted strings held
// otherwise.
#include "formats/xlsx_cell_decoding.h"
#include "formats/xlsx_shared_strings.h"
#include "formats/xlsx_xml_stream.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tolvane::xlsx {

// One row that holds at least one value, in any column.
struct RowView {
    std::uint32_t number; // 1 for the sheet's first row
    const std::vector<Cell>& cells; // the kept columns: cells[0] is column A
    std::uint32_t last_column; // the row's last column that holds a value (1 = A)
};

// Returns false to be handed no further rows.
using RowVisitor = std::function<bool(const RowView&)>;

class SheetReader {
public:
    // Keeps `columns` columns (at least 1).
    SheetReader(std::size_t columns, const CellDecoder& decoder);

    // Reads the rows of the sheet part up to the end of its sheet data, handing the rows
    // that need no shared string to `visitor` as they come, up to the first that does.
    // `expected_size` (the part's inflated size, or 0) sizes the first allocation of kept
    // rows. The sheet is read to its end whether or not the visitor stops early or fails:
    // a fault in it fails the call ahead of the visitor's failure, which waits for visit().
    void read(XmlStream& xml, std::size_t expected_size, const RowVisitor& visitor);

    // The cell ("B7") that uses the highest shared-string index, kept or not; empty when no
    // cell uses one.
    std::string highest_shared_cell() const;

    // Hands the kept rows to `visitor` (the one given to read(); nothing when it stopped or
    // failed there), top to bottom, shared strings resolved from the table part
    // `strings_part`. The table is read through the highest index any cell uses whether or
    // not the visitor stops early, and a fault found in it fails the call ahead of any
    // failure the visitor raised, here or in read() (rows may be handed out before that
    // fault is met).
    void visit(const XlsxPackage& package, const std::string& strings_part, const RowVisitor& visitor);

private:
    // A kept cell, waiting for the shared strings: a number, or a text that is a shared
    // string's index or a span of own_texts_ (a cell holds one or the other).
    struct TextSpan {
        std::uint32_t start; // a shared string's index, or where the text starts in own_texts_
        std::uint32_t length;
    };
    struct PendingCell {
        union {
            double number = 0;
            TextSpan text;
        };
        CellType type = CellType::empty;
        enum class Held : std::uint8_t { number, own_text, shared_text } held = Held::number;
    };
    struct PendingRow {
        std::uint32_t number;
        std::uint32_t last_column;
    };

    // Each returns false once the sheet data has ended.
    bool on_start(XmlStream& xml);
    bool on_end(std::string_view name);
    void start_row(XmlStream& xml);
    void start_cell(XmlStream& xml);
    void start_inside_cell(XmlStream& xml, std::string_view name);
    void end_inside_cell(std::string_view name);
    void end_cell();
    void end_row();
    void hand_out(const RowView& row);
    void resolve(const PendingCell& pending, Cell& cell, std::string_view shared) const;
    void visit_held(const SharedStrings& strings, const RowVisitor& visitor) const;
    void visit_streamed(SharedStringItems& items, const RowVisitor& visitor, std::exception_ptr& failure) const;

    std::size_t columns_;
    const CellDecoder& decoder_;
    // The visitor while the sheet is read; whether it has stopped, or failed (and how).
    const RowVisitor* visitor_ = nullptr;
    bool visitor_done_ = false;
    std::exception_ptr visitor_failure_;
    std::size_t expected_size_ = 0;
    bool holding_ = false; // a kept cell has used a shared string: the rows wait for the table

    // Where the reader is.
    bool in_sheet_data_ = false;
    bool in_row_ = false;
    bool in_cell_ = false;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    std::uint32_t row_last_column_ = 0;
    // The cell being read.
    CellMarkup markup_;
    bool capture_ = false;
    int in_inline_ = 0;
    int in_phonetic_ = 0;
    std::string attribute_;
    // The row being read: its kept cells and their shared-string indexes.
    std::vector<Cell> cells_;
    std::vector<std::int64_t> shared_;
    Cell scratch_;
    // What was read.
    std::vector<PendingRow> rows_;
    std::vector<PendingCell> pending_;
    std::string own_texts_;
    std::int64_t highest_index_ = -1;
    bool shared_in_order_ = true; // the kept cells' shared indexes never go down
    std::uint32_t last_kept_index_ = 0;
    std::size_t kept_shared_ = 0;
    std::uint32_t highest_row_ = 0;
    std::uint32_t highest_column_ = 0;
};

} // namespace tolvane::xlsx
