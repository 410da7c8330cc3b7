#include "apk_builder.h"

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tolvane::test {

namespace {

void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string chunk(
    std::uint16_t type, std::uint16_t header_size, const std::string& header_rest, const std::string& body)
{
    std::string out;
    put16(out, type);
    put16(out, header_size);
    put32(out, static_cast<std::uint32_t>(8 + header_rest.size() + body.size()));
    return out + header_rest + body;
}

// ASCII strings only, which is all the fields need.
std::string string_pool(const std::vector<std::string>& strings, bool utf8)
{
    std::string offsets, data;
    for (const auto& s : strings) {
        put32(offsets, static_cast<std::uint32_t>(data.size()));
        if (utf8) {
            data += static_cast<char>(s.size());
            data += static_cast<char>(s.size());
            data += s;
            data += '\0';
        } else {
            put16(data, static_cast<std::uint32_t>(s.size()));
            for (char c : s)
                put16(data, static_cast<unsigned char>(c));
            put16(data, 0);
        }
    }
    while (data.size() % 4)
        data += '\0';
    std::string header;
    put32(header, static_cast<std::uint32_t>(strings.size()));
    put32(header, 0); // styles
    put32(header, utf8 ? 1u << 8 : 0);
    put32(header, static_cast<std::uint32_t>(28 + offsets.size())); // strings start
    put32(header, 0);
    return chunk(0x0001, 28, header, offsets + data);
}

struct Attr {
    std::uint32_t ns, name, raw;
    std::uint8_t type;
    std::uint32_t data;
};

std::string start_element(std::uint32_t name, const std::vector<Attr>& attrs)
{
    std::string header;
    put32(header, 1); // line
    put32(header, 0xffffffff); // comment
    std::string ext;
    put32(ext, 0xffffffff); // ns
    put32(ext, name);
    put16(ext, 20); // attributes start
    put16(ext, 20); // attribute size
    put16(ext, static_cast<std::uint32_t>(attrs.size()));
    put16(ext, 0);
    put16(ext, 0);
    put16(ext, 0);
    for (const auto& a : attrs) {
        put32(ext, a.ns);
        put32(ext, a.name);
        put32(ext, a.raw);
        put16(ext, 8);
        ext += '\0';
        ext += static_cast<char>(a.type);
        put32(ext, a.data);
    }
    return chunk(0x0102, 16, header, ext);
}

} // namespace

std::string binary_manifest(const ManifestFields& f)
{
    const std::string stripped;
    // Attribute names with resource ids come first, as aapt orders them.
    std::vector<std::string> strings
        = { f.names_stripped ? stripped : "versionName", f.names_stripped ? stripped : "minSdkVersion", "package",
              "manifest", "uses-sdk", f.package, f.version_name, "http://schemas.android.com/apk/res/android" };
    std::string ids;
    put32(ids, 0x0101021c);
    put32(ids, 0x0101020c);
    const std::uint32_t android = 7, none = 0xffffffff;
    std::string body = string_pool(strings, f.utf8_strings) + chunk(0x0180, 8, "", ids)
        + start_element(3, { { none, 2, 5, 0x03, 5 }, { android, 0, 6, 0x03, 6 } })
        + start_element(4, { { android, 1, none, 0x10, static_cast<std::uint32_t>(f.min_sdk) } });
    return chunk(0x0003, 8, "", body);
}

void write_apk(const std::filesystem::path& path, const ManifestFields& fields)
{
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + path.string());
    static const std::string dex = "dex\n035";
    const std::string manifest = binary_manifest(fields);
    // The sources read the two buffers at zip_close, before they go.
    zip_source_t* m = zip_source_buffer(archive, manifest.data(), manifest.size(), 0);
    zip_source_t* d = zip_source_buffer(archive, dex.data(), dex.size(), 0);
    if (!m || !d || zip_file_add(archive, "AndroidManifest.xml", m, ZIP_FL_OVERWRITE) < 0
        || zip_file_add(archive, "classes.dex", d, ZIP_FL_OVERWRITE) < 0 || zip_close(archive) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace tolvane::test
