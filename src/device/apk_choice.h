#pragma once
// Which APKs the device gets: the automation server's pair (Appium's UiAutomator2 server)
// and Appium Settings (the Unicode input method), each chosen for the device's SDK level
// from the APK folder (the program's environment names it). The choices are pure functions
// over what the folder holds; the find_* functions read the folder.
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The automation server's two APKs of one version, from root/<version>/.
struct ServerApks {
    std::string version; // "10.6.6"
    std::string server_apk; // full paths
    std::string test_apk;
};
// The pairs under the root whose two files are both there; none when the root is "".
std::vector<ServerApks> find_server_apks(const std::string& root);
// The pair for the SDK level: the newest 8.x below 26 (9.0 and later need Android 8.0),
// the newest of all from 26. Nothing when none fits.
std::optional<ServerApks> choose_server_apks(const std::vector<ServerApks>& available, int sdk_level);

// One Appium Settings APK as its manifest describes it.
struct SettingsApk {
    std::string path;
    std::string version; // versionName, "8.0.10"
    int min_sdk = 1;
};
// Every APK below the root (two folder levels deep) whose file name holds "settings" and
// whose manifest names the package io.appium.settings.
std::vector<SettingsApk> find_settings_apks(const std::string& root);
// The newest whose minSdkVersion the SDK level meets; nothing when none does.
std::optional<SettingsApk> choose_settings_apk(const std::vector<SettingsApk>& available, int sdk_level);

// "10.6.6" as {10, 6, 6}; empty when a part is not a number.
std::vector<int> version_numbers(const std::string& version);

} // namespace tolvane
