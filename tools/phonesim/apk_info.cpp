#include "apk_info.h"

#include "utf7.h"

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace phonesim {

namespace {

std::uint16_t u16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

std::uint32_t u32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

std::optional<std::string> manifest_of(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src)
        return std::nullopt;
    zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(src);
        return std::nullopt;
    }
    std::unique_ptr<zip_t, int (*)(zip_t*)> guard(archive, zip_close);
    zip_stat_t st;
    if (zip_stat(archive, "AndroidManifest.xml", 0, &st) != 0 || st.size > (8u << 20))
        return std::nullopt;
    zip_file_t* f = zip_fopen(archive, "AndroidManifest.xml", 0);
    if (!f)
        return std::nullopt;
    std::string out(st.size, '\0');
    const zip_int64_t got = zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(st.size))
        return std::nullopt;
    return out;
}

struct Axml {
    std::vector<std::string> strings;
    std::vector<std::uint32_t> resource_ids;
};

std::string pool_string(const std::string& b, std::size_t at, bool utf8)
{
    if (utf8) {
        std::size_t p = at;
        if (static_cast<unsigned char>(b.at(p)) & 0x80)
            ++p;
        ++p;
        std::size_t len = static_cast<unsigned char>(b.at(p));
        if (len & 0x80) {
            len = ((len & 0x7f) << 8) | static_cast<unsigned char>(b.at(p + 1));
            ++p;
        }
        ++p;
        return b.substr(p, len);
    }
    std::size_t len = u16(b, at);
    std::size_t p = at + 2;
    if (len & 0x8000) {
        len = ((len & 0x7fff) << 16) | u16(b, p);
        p += 2;
    }
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < len; ++i)
        units.push_back(u16(b, p + 2 * i));
    return utf16_to_utf8(units).value_or("");
}

} // namespace

std::optional<ApkInfo> read_apk_info(const std::string& bytes)
{
    const auto manifest = manifest_of(bytes);
    if (!manifest || manifest->size() < 8 || u16(*manifest, 0) != 0x0003)
        return std::nullopt;
    const std::string& b = *manifest;
    constexpr std::uint32_t min_sdk_attr = 0x0101020c, name_attr = 0x01010003, target_attr = 0x01010021,
                            permission_attr = 0x01010006, version_code_attr = 0x0101021b,
                            version_name_attr = 0x0101021c;
    ApkInfo info;
    Axml axml;
    try {
        std::size_t at = u16(b, 2);
        while (at + 8 <= b.size()) {
            const std::uint16_t type = u16(b, at);
            const std::uint32_t size = u32(b, at + 4);
            if (size < 8 || at + size > b.size())
                break;
            if (type == 0x0001) {
                const std::uint32_t count = u32(b, at + 8);
                const bool utf8 = (u32(b, at + 16) & (1u << 8)) != 0;
                const std::uint32_t strings_start = u32(b, at + 20);
                for (std::uint32_t i = 0; i < count; ++i)
                    axml.strings.push_back(pool_string(b, at + strings_start + u32(b, at + 28 + 4 * i), utf8));
            } else if (type == 0x0180) {
                for (std::size_t p = at + 8; p + 4 <= at + size; p += 4)
                    axml.resource_ids.push_back(u32(b, p));
            } else if (type == 0x0102) {
                const std::uint32_t name = u32(b, at + 20);
                const std::uint16_t attr_start = u16(b, at + 24);
                const std::uint16_t attr_size = u16(b, at + 26);
                const std::uint16_t attr_count = u16(b, at + 28);
                const std::string element = name < axml.strings.size() ? axml.strings[name] : "";
                std::string service_name, service_permission;
                for (std::uint16_t i = 0; i < attr_count; ++i) {
                    const std::size_t a = at + 16 + attr_start + static_cast<std::size_t>(i) * attr_size;
                    const std::uint32_t attr_name = u32(b, a + 4);
                    const std::uint32_t raw = u32(b, a + 8);
                    const unsigned data_type = static_cast<unsigned char>(b.at(a + 15));
                    const std::uint32_t data = u32(b, a + 16);
                    const std::uint32_t res = attr_name < axml.resource_ids.size() ? axml.resource_ids[attr_name] : 0;
                    const std::string attr = attr_name < axml.strings.size() ? axml.strings[attr_name] : "";
                    const std::string text = raw < axml.strings.size() ? axml.strings[raw] : "";
                    auto is = [&](std::uint32_t id, const char* plain) { return res == id || attr == plain; };
                    auto number = [&] { return data_type == 0x03 ? std::atoi(text.c_str()) : static_cast<int>(data); };
                    if (element == "manifest" && attr == "package")
                        info.package = text;
                    if (element == "manifest" && is(version_name_attr, "versionName"))
                        info.version_name = data_type == 0x03 ? text : std::to_string(data);
                    if (element == "manifest" && is(version_code_attr, "versionCode"))
                        info.version_code = number();
                    if (element == "uses-sdk" && is(min_sdk_attr, "minSdkVersion"))
                        info.min_sdk = number();
                    if (element == "instrumentation" && is(name_attr, "name"))
                        info.instrumentation = text;
                    if (element == "instrumentation" && is(target_attr, "targetPackage"))
                        info.instrumentation_target = text;
                    if (element == "service" && is(name_attr, "name"))
                        service_name = text;
                    if (element == "service" && is(permission_attr, "permission"))
                        service_permission = text;
                }
                if (!service_name.empty() && service_permission == "android.permission.BIND_INPUT_METHOD")
                    info.input_methods.push_back(service_name);
            }
            at += size;
        }
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    if (info.package.empty())
        return std::nullopt;
    return info;
}

} // namespace phonesim
