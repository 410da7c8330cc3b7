#include "formats/xlsx_shared_strings.h"

#include "formats/xlsx_escapes.h"
#include "formats/xlsx_xml_stream.h"

#include <algorithm>

namespace tolvane::xlsx {

namespace {

constexpr std::size_t max_reserved_characters = 32 * 1024 * 1024;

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

struct SharedStringItems::Stream {
    Stream(const XlsxPackage& package, const std::string& part)
        : source(package.open_part(part))
        , xml(*source, package.message("部件 " + part + " "))
        , items(xml)
    {
    }

    std::unique_ptr<ByteSource> source;
    XmlStream xml;
    ItemReader items;
    bool ended = false;
    std::string skipped; // never written: skipped items keep no text
};

SharedStringItems::SharedStringItems(const XlsxPackage& package, const std::string& part)
    : package_(package)
{
    if (!part.empty() && package.has_part(part))
        stream_ = std::make_unique<Stream>(package, part);
}

SharedStringItems::~SharedStringItems() = default;

std::size_t SharedStringItems::size_hint() const
{
    return stream_ ? stream_->source->size_hint() : 0;
}

bool SharedStringItems::append(std::uint32_t index, std::string& out)
{
    if (!stream_ || stream_->ended)
        return false;
    while (count_ < index) {
        if (!stream_->items.next_item(false, stream_->skipped)) {
            stream_->ended = true;
            return false;
        }
        ++count_;
    }
    const std::size_t start = out.size();
    if (!stream_->items.next_item(true, out)) {
        stream_->ended = true;
        return false;
    }
    ++count_;
    if (std::string_view(out).substr(start).find("_x") != std::string_view::npos) {
        std::string item = out.substr(start);
        decode_escapes(item);
        out.replace(start, std::string::npos, item);
    }
    return true;
}

void SharedStringItems::finish(std::uint32_t highest, const std::string& highest_cell)
{
    while (count_ <= highest && stream_ && !stream_->ended) {
        if (stream_->items.next_item(false, stream_->skipped))
            ++count_;
        else
            stream_->ended = true;
    }
    if (count_ > highest)
        return;
    package_.fail("单元格 " + highest_cell + " 引用的共享字符串 #" + std::to_string(highest) + " 不存在（共 "
        + std::to_string(count_) + " 个），文件可能已损坏");
}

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
    SharedStringItems items(package, part);
    // The kept texts are never longer than the part's markup: room for that much (within
    // reason) spares the copies and the fresh pages of growing a large text by doubling.
    // Room never written to costs no memory.
    characters_.reserve(std::min(items.size_hint(), max_reserved_characters));
    starts_.reserve(wanted_.size() + 1);
    for (const std::uint32_t index : wanted_) {
        if (!items.append(index, characters_))
            break;
        starts_.push_back(characters_.size());
    }
    items.finish(highest, highest_cell);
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
