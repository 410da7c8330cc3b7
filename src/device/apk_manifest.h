#pragma once
// What the device layer reads from an APK before installing it: the package's name, its
// version and the lowest Android version (SDK level) it runs on, from the binary
// AndroidManifest.xml inside the APK's zip.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct ApkManifest {
    std::string package; // "io.appium.settings"
    std::string version_name; // "8.0.10"; "" when the manifest gives none
    int min_sdk = 1; // minSdkVersion; Android's default is 1
};

// Reads Android's binary XML form of AndroidManifest.xml. Nothing when the bytes are not
// a readable binary manifest with a package name. Pure: tested on bytes built by hand.
std::optional<ApkManifest> parse_binary_manifest(std::string_view bytes);

// The manifest of the APK at the path (UTF-8). Nothing when the file cannot be read or is
// no APK.
std::optional<ApkManifest> read_apk_manifest(const std::string& path);

} // namespace tolvane
