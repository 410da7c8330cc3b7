#include "formats/xlsx_sheet_reader.h"

#include "formats/xlsx_text.h"

#include <algorithm>
#include <exception>

namespace tolvane::xlsx {

namespace {

constexpr std::int64_t no_index = -1;

} // namespace

SheetReader::SheetReader(std::size_t columns, const CellDecoder& decoder)
    : columns_(std::max<std::size_t>(columns, 1))
    , decoder_(decoder)
    , cells_(columns_)
    , shared_(columns_, no_index)
{
}

void SheetReader::read(XmlStream& xml, std::size_t expected_size, const RowVisitor& visitor)
{
    visitor_ = &visitor;
    expected_size_ = expected_size;
    for (auto event = xml.next(); event != XmlStream::Event::end_of_document; event = xml.next()) {
        if (event == XmlStream::Event::text) {
            if (capture_)
                xml.append_text(markup_.value);
        } else if (event == XmlStream::Event::start) {
            if (!on_start(xml))
                return;
        } else if (!on_end(xml.name())) {
            return;
        }
    }
}

bool SheetReader::on_start(XmlStream& xml)
{
    const std::string_view name = xml.name();
    if (!in_sheet_data_)
        in_sheet_data_ = is(name, "sheetData");
    else if (in_cell_)
        start_inside_cell(xml, name);
    else if (is(name, "row"))
        start_row(xml);
    else if (is(name, "c"))
        start_cell(xml);
    return true;
}

bool SheetReader::on_end(std::string_view name)
{
    if (!in_sheet_data_)
        return true;
    if (in_cell_) {
        if (is(name, "c"))
            end_cell();
        else
            end_inside_cell(name);
    } else if (is(name, "row")) {
        end_row();
    } else if (is(name, "sheetData")) {
        return false;
    }
    return true;
}

void SheetReader::start_row(XmlStream& xml)
{
    std::uint32_t number = row_ + 1;
    if (xml.read_attribute("r", attribute_) && (!parse_whole(attribute_, number) || number < 1 || number > max_rows))
        xml.fail("的行号 “" + attribute_ + "” 不合法");
    if (number <= row_)
        xml.fail("的行顺序错乱（第 " + std::to_string(number) + " 行出现在第 " + std::to_string(row_) + " 行之后）");
    row_ = number;
    in_row_ = true;
    column_ = 0;
    row_last_column_ = 0;
    for (auto& cell : cells_) {
        cell.type = CellType::empty;
        cell.text.clear();
        cell.number = 0;
    }
    std::fill(shared_.begin(), shared_.end(), no_index);
}

void SheetReader::start_cell(XmlStream& xml)
{
    if (!in_row_)
        xml.fail("格式错误：单元格不在行内");
    std::uint32_t number = column_ + 1;
    if (xml.read_attribute("r", attribute_)) {
        std::uint32_t reference_row;
        if (!parse_reference(attribute_, reference_row, number) || reference_row != row_)
            xml.fail("的单元格引用 “" + attribute_ + "” 与所在的第 " + std::to_string(row_) + " 行不符");
    }
    if (number <= column_ || number > max_columns)
        xml.fail("的单元格顺序错乱（第 " + std::to_string(row_) + " 行）");
    column_ = number;
    in_cell_ = true;
    xml.read_attribute("t", markup_.type);
    markup_.style = 0;
    if (xml.read_attribute("s", attribute_) && !parse_whole(attribute_, markup_.style))
        xml.fail("的单元格 " + cell_reference(row_, column_) + " 样式编号不合法");
    markup_.has_value = false;
    markup_.value.clear();
    capture_ = false;
    in_inline_ = 0;
    in_phonetic_ = 0;
}

void SheetReader::start_inside_cell(XmlStream& xml, std::string_view name)
{
    if (is(name, "v") && in_inline_ == 0) {
        markup_.has_value = true;
        capture_ = true;
        markup_.value.clear();
    } else if (is(name, "is")) {
        ++in_inline_;
        markup_.has_value = true;
        markup_.value.clear();
        // The usual inline string, <is><t>text</t></is>, at once.
        if (in_phonetic_ == 0)
            xml.take_text_element("t", markup_.value);
    } else if (is(name, "rPh")) {
        // Phonetic runs (furigana) are a reading aid, not part of the value.
        ++in_phonetic_;
    } else if (is(name, "t") && in_inline_ > 0) {
        capture_ = in_phonetic_ == 0;
    }
}

void SheetReader::end_inside_cell(std::string_view name)
{
    if (is(name, "v") || is(name, "t"))
        capture_ = false;
    else if (is(name, "is"))
        --in_inline_;
    else if (is(name, "rPh"))
        --in_phonetic_;
}

void SheetReader::end_cell()
{
    in_cell_ = false;
    const bool kept = column_ <= columns_;
    Cell& target = kept ? cells_[column_ - 1] : scratch_;
    scratch_.type = CellType::empty;
    scratch_.text.clear();
    const auto shared_index = decoder_.decode(markup_, row_, column_, target);
    if (target.type != CellType::empty)
        row_last_column_ = column_;
    if (!shared_index)
        return;
    if (*shared_index > highest_index_ || highest_index_ == no_index) {
        highest_index_ = *shared_index;
        highest_row_ = row_;
        highest_column_ = column_;
    }
    if (kept)
        shared_[column_ - 1] = *shared_index;
}

void SheetReader::hand_out(const RowView& row)
{
    // What the visitor raises waits until the sheet and the table are read through: a
    // fault in them comes first, as when the whole sheet was read before the first row.
    try {
        visitor_done_ = !(*visitor_)(row);
    } catch (...) {
        visitor_failure_ = std::current_exception();
        visitor_done_ = true;
    }
}

void SheetReader::end_row()
{
    in_row_ = false;
    if (row_last_column_ == 0)
        return;
    if (!holding_) {
        if (std::all_of(shared_.begin(), shared_.end(), [](std::int64_t index) { return index == no_index; })) {
            if (!visitor_done_)
                hand_out(RowView { row_, cells_, row_last_column_ });
            return;
        }
        // A row with a value takes some 60 bytes of markup at least; reserving for that
        // many spares the copies of growing (pages never touched cost nothing).
        holding_ = true;
        const std::size_t likely_rows = std::min<std::size_t>(expected_size_ / 64, max_rows);
        rows_.reserve(likely_rows);
        pending_.reserve(likely_rows * columns_);
    }
    rows_.push_back({ row_, row_last_column_ });
    for (std::size_t i = 0; i < columns_; ++i) {
        PendingCell cell;
        cell.type = cells_[i].type;
        if (shared_[i] != no_index) {
            cell.held = PendingCell::Held::shared_text;
            const auto index = static_cast<std::uint32_t>(shared_[i]);
            cell.text = { index, 0 };
            shared_in_order_ = shared_in_order_ && (kept_shared_ == 0 || index >= last_kept_index_);
            last_kept_index_ = index;
            ++kept_shared_;
        } else if (!cells_[i].text.empty()) {
            cell.held = PendingCell::Held::own_text;
            cell.text
                = { static_cast<std::uint32_t>(own_texts_.size()), static_cast<std::uint32_t>(cells_[i].text.size()) };
            own_texts_ += cells_[i].text;
        } else {
            // A cell with a text has no number (a text cell's number stays 0).
            cell.number = cells_[i].number;
        }
        pending_.push_back(cell);
    }
}

std::string SheetReader::highest_shared_cell() const
{
    return highest_index_ == no_index ? std::string() : cell_reference(highest_row_, highest_column_);
}

void SheetReader::resolve(const PendingCell& pending, Cell& cell, std::string_view shared) const
{
    cell.type = pending.type;
    cell.number = 0;
    switch (pending.held) {
    case PendingCell::Held::shared_text:
        cell.text.assign(shared);
        break;
    case PendingCell::Held::own_text:
        cell.text.assign(own_texts_, pending.text.start, pending.text.length);
        break;
    case PendingCell::Held::number:
        cell.text.clear();
        cell.number = pending.number;
        break;
    }
}

void SheetReader::visit(const XlsxPackage& package, const std::string& strings_part, const RowVisitor& visitor)
{
    if (highest_index_ == no_index) {
        // No cell uses the table, so no row was kept.
        if (visitor_failure_)
            std::rethrow_exception(visitor_failure_);
        return;
    }
    const auto highest = static_cast<std::uint32_t>(highest_index_);
    if (shared_in_order_) {
        // Each row's strings come after the previous row's in the table: the rows go out
        // as the table is streamed, and no string is held past its row.
        SharedStringItems items(package, strings_part);
        if (!visitor_done_)
            visit_streamed(items, visitor, visitor_failure_);
        items.finish(highest, highest_shared_cell());
        if (visitor_failure_)
            std::rethrow_exception(visitor_failure_);
        return;
    }
    SharedStrings strings;
    strings.reserve(kept_shared_);
    for (const PendingCell& pending : pending_) {
        if (pending.held == PendingCell::Held::shared_text)
            strings.want(pending.text.start);
    }
    strings.read(package, strings_part, highest, highest_shared_cell());
    if (visitor_failure_)
        std::rethrow_exception(visitor_failure_);
    if (!visitor_done_)
        visit_held(strings, visitor);
}

void SheetReader::visit_held(const SharedStrings& strings, const RowVisitor& visitor) const
{
    std::vector<Cell> cells(columns_);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        for (std::size_t i = 0; i < columns_; ++i) {
            const PendingCell& pending = pending_[r * columns_ + i];
            const bool shared = pending.held == PendingCell::Held::shared_text;
            resolve(pending, cells[i], shared ? strings.at(pending.text.start) : std::string_view());
        }
        if (!visitor(RowView { rows_[r].number, cells, rows_[r].last_column }))
            return;
    }
}

void SheetReader::visit_streamed(SharedStringItems& items, const RowVisitor& visitor, std::exception_ptr& failure) const
{
    std::vector<Cell> cells(columns_);
    std::string text; // the last string read, for the cells that repeat its index
    std::int64_t text_index = no_index;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        for (std::size_t i = 0; i < columns_; ++i) {
            const PendingCell& pending = pending_[r * columns_ + i];
            if (pending.held == PendingCell::Held::shared_text && pending.text.start != text_index) {
                text.clear();
                if (!items.append(pending.text.start, text))
                    return; // finish() names the cell whose string is missing
                text_index = pending.text.start;
            }
            resolve(pending, cells[i], text);
        }
        // What the visitor raises waits until the table is read through: a fault in the
        // table comes first, as when the table was read before the first row.
        try {
            if (!visitor(RowView { rows_[r].number, cells, rows_[r].last_column }))
                return;
        } catch (...) {
            failure = std::current_exception();
            return;
        }
    }
}

} // namespace tolvane::xlsx
