#include "formats/xlsx_workbook.h"

#include "formats/xlsx_number_format.h"
#include "platform/error.h"

#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>

namespace tolvane::xlsx {

namespace {

constexpr std::uint32_t max_rows = 1048576;
constexpr std::uint32_t max_columns = 16384;
// Far beyond what a sheet of a million rows needs; a table past it is made to exhaust
// memory, not by a spreadsheet program.
constexpr std::size_t max_shared_strings = 16 * 1024 * 1024;
// Excel's 1904 date system counts from 1904-01-01; the same day is serial 1462 in 1900.
constexpr double days_1904_to_1900 = 1462;

std::string_view local_name(const char* qualified)
{
    std::string_view name(qualified);
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view name)
{
    for (auto node : parent.children()) {
        if (node.type() == pugi::node_element && local_name(node.name()) == name)
            return node;
    }
    return {};
}

template <typename F> void for_each_child(pugi::xml_node parent, std::string_view name, F f)
{
    for (auto node : parent.children()) {
        if (node.type() == pugi::node_element && local_name(node.name()) == name)
            f(node);
    }
}

// The attribute of that local name: r:id and the like are found whatever their prefix.
pugi::xml_attribute attribute(pugi::xml_node node, std::string_view name, bool prefixed = false)
{
    for (auto a : node.attributes()) {
        const std::string_view full(a.name());
        if (local_name(a.name()) == name && (full.find(':') != std::string_view::npos) == prefixed)
            return a;
    }
    return {};
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A relationship's target, relative to the folder of its source part, as a part name.
std::string resolve(const std::string& source_part, std::string target)
{
    std::string base;
    if (!target.empty() && target[0] == '/') {
        target.erase(0, 1);
    } else {
        const auto slash = source_part.rfind('/');
        base = slash == std::string::npos ? "" : source_part.substr(0, slash + 1);
    }
    std::vector<std::string> parts;
    std::string joined = base + target;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string segment = joined.substr(start, end - start);
        if (segment == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!segment.empty() && segment != ".") {
            parts.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string rels_part_of(const std::string& part)
{
    const auto slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

// Cell text may carry characters escaped as _xHHHH_ (Excel writes control characters so,
// and a literal "_x0041_" as "_x005F_x0041_").
void unescape_text(std::string& text)
{
    if (text.find("_x") == std::string::npos)
        return;
    auto hex_unit = [&](std::size_t at, char32_t& unit) {
        if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
            return false;
        unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<char32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t unit;
        if (!hex_unit(i, unit)) {
            out += text[i++];
            continue;
        }
        i += 7;
        char32_t low;
        if (unit >= 0xD800 && unit <= 0xDBFF && hex_unit(i, low) && low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (unit >> 18));
            out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    text.swap(out);
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

template <typename T> bool parse_whole(std::string_view text, T& value)
{
    text = trim(text);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// An ISO 8601 date, date-time or time of a cell of type d, as a 1900-system serial.
bool parse_iso_date(std::string_view text, double& serial)
{
    text = trim(text);
    double days = 0;
    std::string_view time;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        int y;
        unsigned m, d;
        if (!parse_whole(text.substr(0, 4), y) || !parse_whole(text.substr(5, 2), m)
            || !parse_whole(text.substr(8, 2), d) || m < 1 || m > 12 || d < 1 || d > 31)
            return false;
        days = static_cast<double>(days_from_civil(y, m, d) + 25569);
        if (days < 61)
            days -= 1;
        if (text.size() > 10) {
            if (text[10] != 'T' && text[10] != ' ')
                return false;
            time = text.substr(11);
        }
    } else {
        time = text;
    }
    if (!time.empty()) {
        const auto zone = time.find_first_of("Z+-");
        if (zone != std::string_view::npos)
            time = time.substr(0, zone);
        unsigned h, mi;
        double s = 0;
        if (time.size() < 5 || time[2] != ':' || !parse_whole(time.substr(0, 2), h)
            || !parse_whole(time.substr(3, 2), mi))
            return false;
        if (time.size() > 5 && (time[5] != ':' || !parse_whole(time.substr(6), s)))
            return false;
        days += (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    }
    serial = days;
    return true;
}

// "B7" -> column 2, row 7. False when the reference is not a cell's.
bool parse_reference(std::string_view ref, std::uint32_t& row, std::uint32_t& column)
{
    std::size_t i = 0;
    column = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        column = column * 26 + static_cast<std::uint32_t>(ref[i] - 'A' + 1);
        if (column > max_columns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    return parse_whole(ref.substr(i), row) && row >= 1 && row <= max_rows;
}

} // namespace

std::string cell_reference(std::uint32_t row, std::uint32_t column)
{
    std::string letters;
    while (column > 0) {
        --column;
        letters.insert(letters.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return letters + std::to_string(row);
}

// The shared strings that the kept columns use, in the table's order. Which ones those are
// is a bit per string up to the highest one used, with running counts so that a string's
// place among the kept ones is found at once.
struct Workbook::SharedStrings {
    std::size_t count = 0; // strings in the whole table
    std::vector<std::uint64_t> used;
    std::vector<std::uint32_t> used_before; // kept strings in the words before each word
    std::string characters;
    std::vector<std::size_t> starts { 0 }; // kept string i is [starts[i], starts[i + 1])

    void mark(std::uint32_t index)
    {
        const std::size_t word = index / 64;
        if (word >= used.size())
            used.resize(std::max(word + 1, used.size() * 2));
        used[word] |= std::uint64_t { 1 } << (index % 64);
    }
    bool is_used(std::size_t index) const { return index / 64 < used.size() && (used[index / 64] >> (index % 64) & 1); }
    void count_used()
    {
        used_before.resize(used.size());
        std::uint32_t total = 0;
        for (std::size_t w = 0; w < used.size(); ++w) {
            used_before[w] = total;
            total += static_cast<std::uint32_t>(std::popcount(used[w]));
        }
    }
    std::string_view at(std::uint32_t index) const
    {
        const std::size_t word = index / 64;
        const std::uint64_t below = used[word] & ((std::uint64_t { 1 } << (index % 64)) - 1);
        const std::size_t i = used_before[word] + static_cast<std::size_t>(std::popcount(below));
        if (i + 1 >= starts.size())
            return {};
        return std::string_view(characters).substr(starts[i], starts[i + 1] - starts[i]);
    }
};

namespace {

pugi::xml_document parse_small_part(const XlsxPackage& package, const std::string& part)
{
    const std::string data = package.read_small_part(part);
    pugi::xml_document doc;
    const auto result = doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_doctype);
    if (!result)
        package.fail(
            "部件 " + part + " 的 XML 格式错误（第 " + std::to_string(result.offset) + " 字节处），文件可能已损坏");
    for (auto node : doc.children()) {
        if (node.type() == pugi::node_doctype)
            package.fail("部件 " + part
                + " 含有文档类型声明（DOCTYPE）。正常的工作簿没有它，它可能用来读取外部文件或制造实体膨胀，为安全起见拒"
                  "绝读取");
    }
    return doc;
}

struct Relationship {
    std::string type;
    std::string target;
};

std::vector<std::pair<std::string, Relationship>> read_relationships(
    const XlsxPackage& package, const std::string& source_part)
{
    std::vector<std::pair<std::string, Relationship>> out;
    const std::string rels = rels_part_of(source_part);
    if (!package.has_part(rels))
        return out;
    const auto doc = parse_small_part(package, rels);
    for_each_child(child(doc, "Relationships"), "Relationship", [&](pugi::xml_node r) {
        if (std::string_view(r.attribute("TargetMode").value()) == "External")
            return;
        out.push_back({ r.attribute("Id").value(),
            { r.attribute("Type").value(), resolve(source_part, r.attribute("Target").value()) } });
    });
    return out;
}

} // namespace

Workbook::Workbook(const std::filesystem::path& path, PackageLimits limits)
    : package_(path, limits)
{
    read_structure();
}

Workbook::~Workbook() = default;

void Workbook::read_structure()
{
    std::string workbook_part;
    for (const auto& [id, rel] : read_relationships(package_, "")) {
        if (ends_with(rel.type, "/officeDocument")) {
            workbook_part = rel.target;
            break;
        }
    }
    if (workbook_part.empty())
        workbook_part = "xl/workbook.xml";
    if (!package_.has_part(workbook_part))
        package_.fail("缺少 " + workbook_part + "，这不是 Excel 工作簿（可能是其他程序的文档改了扩展名）");

    const auto doc = parse_small_part(package_, workbook_part);
    const auto workbook = child(doc, "workbook");
    if (!workbook)
        package_.fail("这不是 Excel 工作簿（" + workbook_part + " 中没有工作簿），可能是其他文档改了扩展名");
    const std::string_view date1904 = child(workbook, "workbookPr").attribute("date1904").value();
    date1904_ = date1904 == "1" || date1904 == "true";

    const auto first = child(child(workbook, "sheets"), "sheet");
    if (!first)
        package_.fail("工作簿中没有工作表");
    sheet_name_ = first.attribute("name").value();
    const std::string id = attribute(first, "id", true).value();

    const auto relationships = read_relationships(package_, workbook_part);
    for (const auto& [rel_id, rel] : relationships) {
        if (rel_id == id) {
            if (!ends_with(rel.type, "/worksheet"))
                package_.fail("第一个工作表 “" + sheet_name_ + "” 不是普通工作表（可能是图表），无法读取");
            sheet_part_ = rel.target;
        } else if (ends_with(rel.type, "/sharedStrings")) {
            shared_strings_part_ = rel.target;
        } else if (ends_with(rel.type, "/styles")) {
            read_styles(rel.target);
        }
    }
    if (sheet_part_.empty() || !package_.has_part(sheet_part_))
        package_.fail("找不到第一个工作表 “" + sheet_name_ + "” 的内容，文件可能已损坏");
}

void Workbook::read_styles(const std::string& part)
{
    if (!package_.has_part(part))
        return;
    const auto doc = parse_small_part(package_, part);
    const auto style_sheet = child(doc, "styleSheet");
    std::vector<std::pair<int, bool>> custom;
    for_each_child(child(style_sheet, "numFmts"), "numFmt", [&](pugi::xml_node f) {
        custom.emplace_back(f.attribute("numFmtId").as_int(-1), is_date_format_code(f.attribute("formatCode").value()));
    });
    for_each_child(child(style_sheet, "cellXfs"), "xf", [&](pugi::xml_node xf) {
        const int id = xf.attribute("numFmtId").as_int(0);
        bool is_date = is_builtin_date_format(id);
        for (const auto& [custom_id, custom_is_date] : custom) {
            if (custom_id == id)
                is_date = custom_is_date;
        }
        date_styles_.push_back(is_date);
    });
}

void Workbook::read_shared_strings(SharedStrings& table)
{
    table.count_used();
    if (shared_strings_part_.empty() || !package_.has_part(shared_strings_part_))
        return;
    auto source = package_.open_part(shared_strings_part_);
    XmlStream xml(*source, package_.message("部件 " + shared_strings_part_ + " "));
    std::size_t item_start = 0;
    bool keep = false;
    int in_item = 0;
    int in_phonetic = 0;
    bool in_text = false;
    for (auto event = xml.next(); event != XmlStream::Event::end_of_document; event = xml.next()) {
        if (event == XmlStream::Event::text) {
            if (in_text && keep)
                xml.append_text(table.characters);
            continue;
        }
        const std::string_view name = xml.name();
        const bool start = event == XmlStream::Event::start;
        if (is(name, "si")) {
            in_item += start ? 1 : -1;
            if (start) {
                keep = table.is_used(table.count);
                item_start = table.characters.size();
                continue;
            }
            if (keep) {
                if (std::string_view(table.characters).substr(item_start).find("_x") != std::string_view::npos) {
                    std::string item = table.characters.substr(item_start);
                    unescape_text(item);
                    table.characters.resize(item_start);
                    table.characters += item;
                }
                table.starts.push_back(table.characters.size());
            }
            if (++table.count > max_shared_strings)
                xml.fail("的共享字符串超过 " + std::to_string(max_shared_strings) + " 个，拒绝读取");
        } else if (is(name, "rPh")) {
            // Phonetic runs (furigana) are a reading aid, not part of the value.
            in_phonetic += start ? 1 : -1;
        } else if (is(name, "t")) {
            in_text = start && in_item > 0 && in_phonetic == 0;
        }
    }
}

void Workbook::finish_cell(std::string_view type, std::uint32_t style, bool has_value, std::string& value,
    std::uint32_t row, std::uint32_t column, Cell& out, std::size_t& shared_index)
{
    // out arrives empty; its text keeps its capacity from row to row, so a long sheet
    // does not allocate for every cell.
    auto bad = [&](const std::string& what) {
        package_.fail("单元格 " + cell_reference(row, column) + " " + what + "，文件可能已损坏");
    };
    if (!has_value)
        return;
    if (is(type, "s")) {
        // Resolved once the shared strings are read, after the sheet.
        if (!parse_whole(value, shared_index) || shared_index > UINT32_MAX)
            bad("的共享字符串编号无法识别");
        out.type = CellType::text;
        return;
    }
    if (is(type, "str") || is(type, "inlineStr")) {
        out.type = CellType::text;
        unescape_text(value);
        out.text.swap(value);
        return;
    }
    if (is(type, "b")) {
        const auto v = trim(value);
        out.type = CellType::boolean;
        if (is(v, "1") || is(v, "true"))
            out.number = 1;
        else if (!is(v, "0") && !is(v, "false"))
            bad("的逻辑值无法识别");
        return;
    }
    if (is(type, "e")) {
        out.type = CellType::error;
        out.text.assign(trim(value));
        return;
    }
    if (is(type, "d")) {
        if (!parse_iso_date(value, out.number))
            bad("的日期无法识别");
        out.type = CellType::date;
        return;
    }
    if (!type.empty() && !is(type, "n"))
        bad("的类型 “" + std::string(type) + "” 无法识别");
    if (trim(value).empty())
        return;
    if (!parse_whole(value, out.number))
        bad("的数值无法识别");
    out.type = CellType::number;
    if (style != 0 || !date_styles_.empty()) {
        if (style >= date_styles_.size()) {
            if (style != 0)
                bad("的样式编号 " + std::to_string(style) + " 不存在");
        } else if (date_styles_[style]) {
            out.type = CellType::date;
            if (date1904_)
                out.number += days_1904_to_1900;
        }
    }
}

namespace {

// A kept cell, waiting for the shared strings: texts are either a shared string's index or
// a span of the sheet's own texts.
struct PendingCell {
    double number = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    CellType type = CellType::empty;
    bool shared = false;
};

struct PendingRow {
    std::uint32_t number;
    std::uint32_t last_column;
};

} // namespace

void Workbook::read_first_sheet(std::size_t columns, const RowVisitor& visitor)
{
    if (columns == 0)
        columns = 1;
    // The sheet comes first: it tells which shared strings the kept columns use, so that
    // notes further right cost no memory.
    std::vector<PendingRow> rows;
    std::vector<PendingCell> pending;
    std::string own_texts;
    SharedStrings table;
    std::size_t highest_index = 0;
    std::uint32_t highest_row = 0;
    std::uint32_t highest_column = 0;
    bool any_shared = false;
    {
        auto source = package_.open_part(sheet_part_);
        XmlStream xml(*source, package_.message("工作表 “" + sheet_name_ + "”（" + sheet_part_ + "）"));
        // A row with a value takes some 60 bytes of markup at least; reserving for that many
        // spares the copies of growing (pages never touched cost nothing).
        const std::size_t likely_rows = std::min<std::size_t>(source->size_hint() / 64, max_rows);
        rows.reserve(likely_rows);
        pending.reserve(likely_rows * columns);

        std::vector<Cell> cells(columns);
        std::vector<std::size_t> shared(columns);
        Cell scratch;
        bool in_sheet_data = false;
        bool in_row = false;
        bool in_cell = false;
        std::uint32_t row = 0;
        std::uint32_t column = 0;
        std::uint32_t row_last_column = 0;
        // Per cell.
        std::string type;
        std::uint32_t style = 0;
        bool has_value = false;
        bool capture = false;
        int in_inline = 0;
        int in_phonetic = 0;
        std::string value;
        std::string attribute_value;

        for (auto event = xml.next(); event != XmlStream::Event::end_of_document; event = xml.next()) {
            if (event == XmlStream::Event::text) {
                if (capture)
                    xml.append_text(value);
                continue;
            }
            const std::string_view name = xml.name();
            if (event == XmlStream::Event::start) {
                if (!in_sheet_data) {
                    in_sheet_data = is(name, "sheetData");
                } else if (in_cell) {
                    if (is(name, "v") && in_inline == 0) {
                        has_value = true;
                        capture = true;
                        value.clear();
                    } else if (is(name, "is")) {
                        ++in_inline;
                        has_value = true;
                        value.clear();
                    } else if (is(name, "rPh")) {
                        ++in_phonetic;
                    } else if (is(name, "t") && in_inline > 0) {
                        capture = in_phonetic == 0;
                    }
                } else if (is(name, "row")) {
                    std::uint32_t number = row + 1;
                    if (xml.read_attribute("r", attribute_value)
                        && (!parse_whole(attribute_value, number) || number < 1 || number > max_rows))
                        xml.fail("的行号 “" + attribute_value + "” 不合法");
                    if (number <= row)
                        xml.fail("的行顺序错乱（第 " + std::to_string(number) + " 行出现在第 " + std::to_string(row)
                            + " 行之后）");
                    row = number;
                    in_row = true;
                    column = 0;
                    row_last_column = 0;
                    for (auto& c : cells) {
                        c.type = CellType::empty;
                        c.text.clear();
                        c.number = 0;
                    }
                    std::fill(shared.begin(), shared.end(), std::string::npos);
                } else if (is(name, "c")) {
                    if (!in_row)
                        xml.fail("格式错误：单元格不在行内");
                    std::uint32_t number = column + 1;
                    if (xml.read_attribute("r", attribute_value)) {
                        std::uint32_t ref_row;
                        if (!parse_reference(attribute_value, ref_row, number) || ref_row != row)
                            xml.fail(
                                "的单元格引用 “" + attribute_value + "” 与所在的第 " + std::to_string(row) + " 行不符");
                    }
                    if (number <= column || number > max_columns)
                        xml.fail("的单元格顺序错乱（第 " + std::to_string(row) + " 行）");
                    column = number;
                    in_cell = true;
                    xml.read_attribute("t", type);
                    style = 0;
                    if (xml.read_attribute("s", attribute_value) && !parse_whole(attribute_value, style))
                        xml.fail("的单元格 " + cell_reference(row, column) + " 样式编号不合法");
                    has_value = false;
                    capture = false;
                    in_inline = 0;
                    in_phonetic = 0;
                    value.clear();
                }
            } else { // end
                if (!in_sheet_data)
                    continue;
                if (in_cell) {
                    if (is(name, "v") || is(name, "t")) {
                        capture = false;
                    } else if (is(name, "is")) {
                        --in_inline;
                    } else if (is(name, "rPh")) {
                        --in_phonetic;
                    } else if (is(name, "c")) {
                        in_cell = false;
                        const bool kept = column <= columns;
                        Cell& target = kept ? cells[column - 1] : scratch;
                        scratch.type = CellType::empty;
                        scratch.text.clear();
                        std::size_t shared_index = std::string::npos;
                        finish_cell(type, style, has_value, value, row, column, target, shared_index);
                        if (target.type != CellType::empty)
                            row_last_column = column;
                        if (shared_index != std::string::npos) {
                            if (!any_shared || shared_index > highest_index) {
                                highest_index = shared_index;
                                highest_row = row;
                                highest_column = column;
                            }
                            any_shared = true;
                            if (kept)
                                shared[column - 1] = shared_index;
                        }
                    }
                } else if (is(name, "row")) {
                    in_row = false;
                    if (row_last_column == 0)
                        continue;
                    rows.push_back({ row, row_last_column });
                    for (std::size_t i = 0; i < columns; ++i) {
                        PendingCell cell;
                        cell.type = cells[i].type;
                        cell.number = cells[i].number;
                        if (shared[i] != std::string::npos) {
                            cell.shared = true;
                            cell.start = static_cast<std::uint32_t>(shared[i]);
                            table.mark(cell.start);
                        } else if (!cells[i].text.empty()) {
                            cell.start = static_cast<std::uint32_t>(own_texts.size());
                            cell.length = static_cast<std::uint32_t>(cells[i].text.size());
                            own_texts += cells[i].text;
                        }
                        pending.push_back(cell);
                    }
                } else if (is(name, "sheetData")) {
                    break;
                }
            }
        }
    }

    if (any_shared)
        read_shared_strings(table);
    if (any_shared && highest_index >= table.count) {
        package_.fail("单元格 " + cell_reference(highest_row, highest_column) + " 引用的共享字符串 #"
            + std::to_string(highest_index) + " 不存在（共 " + std::to_string(table.count) + " 个），文件可能已损坏");
    }

    std::vector<Cell> cells(columns);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t i = 0; i < columns; ++i) {
            const PendingCell& p = pending[r * columns + i];
            Cell& cell = cells[i];
            cell.type = p.type;
            cell.number = p.number;
            if (p.shared)
                cell.text.assign(table.at(p.start));
            else
                cell.text.assign(own_texts, p.start, p.length);
        }
        if (!visitor(RowView { rows[r].number, cells, rows[r].last_column }))
            return;
    }
}

const Cell& Sheet::at(std::uint32_t row, std::uint32_t column) const
{
    static const Cell empty;
    for (const auto& [number, cells] : rows) {
        if (number == row)
            return column >= 1 && column <= cells.size() ? cells[column - 1] : empty;
    }
    return empty;
}

Sheet read_first_sheet(const std::filesystem::path& path, std::size_t columns)
{
    Workbook workbook(path);
    Sheet sheet;
    sheet.name = workbook.first_sheet_name();
    workbook.read_first_sheet(columns, [&](const RowView& row) {
        sheet.rows.emplace_back(row.number, row.cells);
        sheet.last_row = row.number;
        sheet.last_column = std::max(sheet.last_column, row.last_column);
        return true;
    });
    return sheet;
}

} // namespace tolvane::xlsx
