#include "formats/compound_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tolvane {

namespace {

constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
constexpr std::size_t header_size = 512;
constexpr std::size_t header_difat_entries = 109;
constexpr std::size_t entry_size = 128;

std::uint32_t u32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8
        | static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::uint16_t u16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

class Directory {
public:
    Directory(const ReadAt& read_at, const char* header)
        : read_at_(read_at)
        , shift_(u16(header + 0x1E))
        , sector_size_(std::size_t { 1 } << shift_)
        , next_difat_(u32(header + 0x44))
    {
        for (std::size_t i = 0; i < header_difat_entries; ++i)
            difat_.push_back(u32(header + 0x4C + 4 * i));
    }

    bool read_sector(std::uint32_t sector, std::string& out) const
    {
        out.resize(sector_size_);
        const std::uint64_t offset = (std::uint64_t { sector } + 1) << shift_;
        return read_at_(offset, out.data(), sector_size_) == sector_size_;
    }

    // The sector after `sector` in its chain, from the allocation table; end_of_chain when
    // the table cannot be read.
    std::uint32_t next(std::uint32_t sector)
    {
        const std::size_t per_sector = sector_size_ / 4;
        const std::size_t fat_index = sector / per_sector;
        while (fat_index >= difat_.size() && next_difat_ <= max_regular_sector && difat_sectors_read_ < 64) {
            if (!read_sector(next_difat_, scratch_))
                return end_of_chain;
            ++difat_sectors_read_;
            for (std::size_t i = 0; i + 1 < per_sector; ++i)
                difat_.push_back(u32(scratch_.data() + 4 * i));
            next_difat_ = u32(scratch_.data() + sector_size_ - 4);
        }
        if (fat_index >= difat_.size() || difat_[fat_index] > max_regular_sector)
            return end_of_chain;
        if (fat_index != cached_fat_index_) {
            if (!read_sector(difat_[fat_index], fat_sector_))
                return end_of_chain;
            cached_fat_index_ = fat_index;
        }
        return u32(fat_sector_.data() + 4 * (sector % per_sector));
    }

    std::size_t sector_size() const { return sector_size_; }

private:
    const ReadAt& read_at_;
    unsigned shift_;
    std::size_t sector_size_;
    std::vector<std::uint32_t> difat_;
    std::uint32_t next_difat_;
    int difat_sectors_read_ = 0;
    std::size_t cached_fat_index_ = SIZE_MAX;
    std::string fat_sector_;
    std::string scratch_;
};

void add_entries(const std::string& sector, std::size_t max_entries, std::vector<std::u16string>& names)
{
    for (std::size_t at = 0; at + entry_size <= sector.size() && names.size() < max_entries; at += entry_size) {
        const char* entry = sector.data() + at;
        // The stored length counts bytes, the terminating zero included.
        const std::size_t characters = std::min<std::size_t>(u16(entry + 0x40), 64) / 2;
        if (characters < 2) // an unused entry
            continue;
        std::u16string name;
        for (std::size_t i = 0; i + 1 < characters; ++i) {
            const char16_t c = u16(entry + 2 * i);
            if (c == 0)
                break;
            name += c;
        }
        names.push_back(std::move(name));
    }
}

} // namespace

std::vector<std::u16string> compound_file_entries(const ReadAt& read_at, std::size_t max_entries)
{
    char header[header_size];
    if (read_at(0, header, header_size) != header_size || std::memcmp(header, compound_file_signature, 8) != 0)
        return {};
    const std::uint16_t shift = u16(header + 0x1E);
    if (shift != 9 && shift != 12)
        return {};
    Directory directory(read_at, header);
    std::vector<std::u16string> names;
    // Unused entries add no names, so the sectors visited are bounded apart from them.
    const std::size_t max_sectors = max_entries / (directory.sector_size() / entry_size) + 1;
    std::unordered_set<std::uint32_t> seen;
    std::string sector;
    for (std::uint32_t at = u32(header + 0x30); at <= max_regular_sector && names.size() < max_entries;
         at = directory.next(at)) {
        if (seen.size() >= max_sectors || !seen.insert(at).second || !directory.read_sector(at, sector))
            break;
        add_entries(sector, max_entries, names);
    }
    return names;
}

} // namespace tolvane
