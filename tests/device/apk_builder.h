#pragma once
// Small APKs for the tests: a zip holding a binary AndroidManifest.xml written here in
// Android's binary XML form, with the fields the device layer reads.
#include <filesystem>
#include <string>

namespace tolvane::test {

struct ManifestFields {
    std::string package = "io.appium.settings";
    std::string version_name = "8.0.10";
    int min_sdk = 26;
    bool utf8_strings = false; // aapt2 writes UTF-8 pools, older aapt UTF-16
    bool names_stripped = false; // attribute names left empty: known by resource id only
};

// The manifest's bytes.
std::string binary_manifest(const ManifestFields& fields);
// Writes an APK (a zip with the manifest and a dummy classes.dex) at the path.
void write_apk(const std::filesystem::path& path, const ManifestFields& fields);

} // namespace tolvane::test
