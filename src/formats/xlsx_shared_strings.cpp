#include "formats/xlsx_shared_strings.h"

#include "formats/xlsx_escapes.h"

#include <algorithm>

namespace tolvane::xlsx {

namespace {

// The item texts of a table part: <si> holds one <t> or rich-text runs <r><t>, and maybe
// phonetic runs <rPh> (furigana), which are a reading aid and not part of the value.
class ItemReader {
public:
    explicit ItemReader(XmlStream& xml)
        : xml_(xml)
    {
    }

    // Advances to the end of the next item, appending its text to `out` when `keep`;
    // false at the end of the table.
    bool next_item(bool keep, std::string& out)
    {
        for (auto event = xml_.next(); event != XmlStream::Event::end_of_document; event = xml_.next()) {
            if (event == XmlStream::Event::text) {
                if (in_text_ && keep)
                    xml_.append_text(out);
                continue;
            }
            const std::string_view name = xml_.name();
            const bool start = event == XmlStream::Event::start;
            if (is(name, "si")) {
                in_item_ += start ? 1 : -1;
                if (!start)
                    return true;
            } else if (is(name, "rPh")) {
                in_phonetic_ += start ? 1 : -1;
            } else if (is(name, "t")) {
                in_text_ = start && in_item_ > 0 && in_phonetic_ == 0;
            }
        }
        return false;
    }

private:
    XmlStream& xml_;
    int in_item_ = 0;
    int in_phonetic_ = 0;
    bool in_text_ = false;
};

} // namespace

void SharedStrings::read(
    const XlsxPackage& package, const std::string& part, std::uint32_t highest, const std::string& highest_cell)
{
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
    std::size_t count = 0;
    if (!part.empty() && package.has_part(part)) {
        auto source = package.open_part(part);
        XmlStream xml(*source, package.message("部件 " + part + " "));
        ItemReader items(xml);
        std::size_t next = 0; // the next wanted index, by position in wanted_
        std::string item;
        while (next < wanted_.size() || count <= highest) {
            const bool keep = next < wanted_.size() && count == wanted_[next];
            item.clear();
            if (!items.next_item(keep, item))
                break;
            ++count;
            if (!keep)
                continue;
            decode_escapes(item);
            characters_ += item;
            starts_.push_back(characters_.size());
            ++next;
        }
        if (count > highest)
            return;
    }
    package.fail("单元格 " + highest_cell + " 引用的共享字符串 #" + std::to_string(highest) + " 不存在（共 "
        + std::to_string(count) + " 个），文件可能已损坏");
}

std::string_view SharedStrings::at(std::uint32_t index) const
{
    const auto found = std::lower_bound(wanted_.begin(), wanted_.end(), index);
    const auto i = static_cast<std::size_t>(found - wanted_.begin());
    if (found == wanted_.end() || *found != index || i + 1 >= starts_.size())
        return {};
    return std::string_view(characters_).substr(starts_[i], starts_[i + 1] - starts_[i]);
}

} // namespace tolvane::xlsx
