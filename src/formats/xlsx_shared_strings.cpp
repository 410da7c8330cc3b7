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
    if (!wanted_.empty() && wanted_.back() / 4 < wanted_.size()) {
        place_.assign(std::size_t { wanted_.back() } + 1, 0);
        for (std::size_t i = 0; i < wanted_.size(); ++i)
            place_[wanted_[i]] = static_cast<std::uint32_t>(i);
    }
    std::size_t count = 0;
    if (!part.empty() && package.has_part(part)) {
        auto source = package.open_part(part);
        XmlStream xml(*source, package.message("部件 " + part + " "));
        ItemReader items(xml);
        std::size_t next = 0; // the next wanted index, by position in wanted_
        while (next < wanted_.size() || count <= highest) {
            const bool keep = next < wanted_.size() && count == wanted_[next];
            const std::size_t start = characters_.size();
            if (!items.next_item(keep, characters_))
                break;
            ++count;
            if (!keep)
                continue;
            if (std::string_view(characters_).substr(start).find("_x") != std::string_view::npos) {
                std::string item = characters_.substr(start);
                decode_escapes(item);
                characters_.replace(start, std::string::npos, item);
            }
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
    std::size_t i;
    if (index < place_.size()) {
        i = place_[index];
    } else {
        i = static_cast<std::size_t>(std::lower_bound(wanted_.begin(), wanted_.end(), index) - wanted_.begin());
    }
    if (i >= wanted_.size() || wanted_[i] != index || i + 1 >= starts_.size())
        return {};
    return std::string_view(characters_).substr(starts_[i], starts_[i + 1] - starts_[i]);
}

} // namespace tolvane::xlsx
