#include "device/apk_manifest.h"

#include "formats/utf8.h"
#include "platform/files.h"

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

// Chunk types and value types of Android's binary XML (ResourceTypes.h).
constexpr std::uint16_t chunk_xml = 0x0003;
constexpr std::uint16_t chunk_string_pool = 0x0001;
constexpr std::uint16_t chunk_resource_map = 0x0180;
constexpr std::uint16_t chunk_start_element = 0x0102;
constexpr std::uint32_t utf8_flag = 1u << 8;
constexpr std::uint8_t type_string = 0x03;
constexpr std::uint8_t type_int_dec = 0x10;
constexpr std::uint8_t type_int_hex = 0x11;
constexpr std::uint32_t no_index = 0xffffffff;
// The framework's attribute ids, for manifests whose attribute names were stripped.
constexpr std::uint32_t attr_min_sdk_version = 0x0101020c;
constexpr std::uint32_t attr_version_name = 0x0101021c;
// Far above any real manifest: a bigger entry is not read.
constexpr zip_uint64_t max_manifest_size = 4 * 1024 * 1024;

// Little-endian reads that fail softly past the end.
class Bytes {
public:
    explicit Bytes(std::string_view data)
        : data_(data)
    {
    }
    std::size_t size() const { return data_.size(); }
    bool has(std::size_t offset, std::size_t length) const
    {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint32_t u8(std::size_t at) const { return has(at, 1) ? static_cast<unsigned char>(data_[at]) : 0; }
    std::uint32_t u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(std::size_t at) const { return u16(at) | (u16(at + 2) << 16); }
    std::string_view slice(std::size_t at, std::size_t length) const
    {
        return has(at, length) ? data_.substr(at, length) : std::string_view {};
    }

private:
    std::string_view data_;
};

// The strings of a string pool chunk at `at`.
std::vector<std::string> read_string_pool(const Bytes& b, std::size_t at)
{
    const std::uint32_t count = b.u32(at + 8);
    const bool utf8 = (b.u32(at + 16) & utf8_flag) != 0;
    const std::size_t strings_start = at + b.u32(at + 20);
    std::vector<std::string> strings;
    for (std::uint32_t i = 0; i < count && b.has(at + 28 + 4 * i, 4); ++i) {
        std::size_t p = strings_start + b.u32(at + 28 + 4 * i);
        std::string text;
        if (utf8) {
            // Length in UTF-16 units, then in bytes; each one or two bytes.
            p += (b.u8(p) & 0x80) ? 2 : 1;
            std::size_t length = b.u8(p);
            if (length & 0x80) {
                length = ((length & 0x7f) << 8) | b.u8(p + 1);
                p += 2;
            } else {
                p += 1;
            }
            text = std::string(b.slice(p, length));
        } else {
            std::size_t length = b.u16(p);
            if (length & 0x8000) {
                length = ((length & 0x7fff) << 16) | b.u16(p + 2);
                p += 4;
            } else {
                p += 2;
            }
            for (std::size_t k = 0; k < length && b.has(p + 2 * k, 2); ++k) {
                std::uint32_t unit = b.u16(p + 2 * k);
                const std::uint32_t low = b.u16(p + 2 * k + 2);
                if (unit >= 0xd800 && unit < 0xdc00 && k + 1 < length && low >= 0xdc00 && low < 0xe000) {
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    ++k;
                }
                append_utf8(text, static_cast<char32_t>(unit));
            }
        }
        strings.push_back(std::move(text));
    }
    return strings;
}

struct Attribute {
    std::string name;
    std::uint32_t resource_id = 0;
    std::string text; // a string value
    std::optional<int> number; // an integer value
};

std::vector<Attribute> read_attributes(const Bytes& b, std::size_t element, const std::vector<std::string>& strings,
    const std::vector<std::uint32_t>& resource_ids)
{
    // The element's extension follows its 16-byte node header.
    const std::size_t ext = element + b.u16(element + 2);
    const std::size_t start = ext + b.u16(ext + 8);
    const std::size_t size = b.u16(ext + 10);
    const std::size_t count = b.u16(ext + 12);
    std::vector<Attribute> attributes;
    for (std::size_t i = 0; i < count && size >= 20 && b.has(start + i * size, 20); ++i) {
        const std::size_t a = start + i * size;
        Attribute attribute;
        const std::uint32_t name = b.u32(a + 4);
        if (name < strings.size())
            attribute.name = strings[name];
        if (name < resource_ids.size())
            attribute.resource_id = resource_ids[name];
        const std::uint32_t raw = b.u32(a + 8);
        const std::uint8_t type = static_cast<std::uint8_t>(b.u8(a + 15));
        const std::uint32_t data = b.u32(a + 16);
        if (type == type_string && data < strings.size())
            attribute.text = strings[data];
        else if (raw != no_index && raw < strings.size())
            attribute.text = strings[raw];
        if (type == type_int_dec || type == type_int_hex)
            attribute.number = static_cast<int>(data);
        attributes.push_back(std::move(attribute));
    }
    return attributes;
}

void take_element(const std::string& element, const std::vector<Attribute>& attributes, ApkManifest& manifest)
{
    for (const auto& a : attributes) {
        if (element == "manifest" && a.name == "package")
            manifest.package = a.text;
        else if (element == "manifest" && (a.name == "versionName" || a.resource_id == attr_version_name))
            manifest.version_name = a.text;
        else if (element == "uses-sdk" && (a.name == "minSdkVersion" || a.resource_id == attr_min_sdk_version)
            && a.number)
            manifest.min_sdk = *a.number;
    }
}

} // namespace

std::optional<ApkManifest> parse_binary_manifest(std::string_view data)
{
    const Bytes b(data);
    // A manifest cut short is no manifest: its missing part may hold the minimum SDK.
    if (b.size() < 8 || b.u16(0) != chunk_xml || b.u32(4) > b.size())
        return std::nullopt;
    std::vector<std::string> strings;
    std::vector<std::uint32_t> resource_ids;
    ApkManifest manifest;
    for (std::size_t at = b.u16(2); b.has(at, 8);) {
        const std::uint32_t type = b.u16(at);
        const std::size_t size = b.u32(at + 4);
        if (size < 8 || !b.has(at, size))
            break;
        if (type == chunk_string_pool) {
            strings = read_string_pool(b, at);
        } else if (type == chunk_resource_map) {
            for (std::size_t p = at + b.u16(at + 2); p + 4 <= at + size; p += 4)
                resource_ids.push_back(b.u32(p));
        } else if (type == chunk_start_element) {
            const std::uint32_t name = b.u32(at + b.u16(at + 2) + 4);
            if (name < strings.size())
                take_element(strings[name], read_attributes(b, at, strings, resource_ids), manifest);
        }
        at += size;
    }
    if (manifest.package.empty())
        return std::nullopt;
    return manifest;
}

std::optional<ApkManifest> read_apk_manifest(const std::string& path)
{
    // Read through our own file API (UTF-8 paths on Windows too), then opened from memory.
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string apk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(apk.data(), apk.size(), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return std::nullopt;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open_from_source(source, ZIP_RDONLY, nullptr), &zip_discard);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), "AndroidManifest.xml", 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
        || stat.size > max_manifest_size)
        return std::nullopt;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen(archive.get(), "AndroidManifest.xml", 0), &zip_fclose);
    if (!file)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
        return std::nullopt;
    return parse_binary_manifest(bytes);
}

} // namespace tolvane
