// The binary AndroidManifest.xml reader, on any bytes: read or nothing, and what it reads
// is a package name with a version and a minimum SDK level. Seeds: manifests as
// tests/device/apk_builder.cpp writes them (UTF-16 and UTF-8 string pools, attribute names
// stripped).
#include "device/apk_manifest.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto manifest = tolvane::parse_binary_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (manifest && manifest->package.empty())
        std::abort();
    return 0;
}
