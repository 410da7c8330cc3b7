#pragma once
// What the package manager reads from an APK: its package name and version, the lowest
// Android version it runs on, the instrumentation and the input methods it declares.
// Reads the binary AndroidManifest.xml inside the zip.
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

struct ApkInfo {
    std::string package;
    std::string version_name;
    int version_code = 0;
    int min_sdk = 1;
    std::string instrumentation; // class name, empty when none
    std::string instrumentation_target; // the package it instruments
    // Services bound by the system as input methods, as the manifest names them
    // (".UnicodeIME", "io.appium.settings.UnicodeIME").
    std::vector<std::string> input_methods;
};

// Nothing when the bytes are not an APK with a readable manifest.
std::optional<ApkInfo> read_apk_info(const std::string& bytes);

} // namespace phonesim
