#pragma once
// What the package manager reads from an APK: its package name, the lowest Android
// version it runs on and the instrumentation it declares. Reads the binary
// AndroidManifest.xml inside the zip.
#include <optional>
#include <string>

namespace phonesim {

struct ApkInfo {
    std::string package;
    int min_sdk = 1;
    std::string instrumentation; // class name, empty when none
    std::string instrumentation_target; // the package it instruments
};

// Nothing when the bytes are not an APK with a readable manifest.
std::optional<ApkInfo> read_apk_info(const std::string& bytes);

} // namespace phonesim
