#include "device/apk_choice.h"

#include "device/apk_manifest.h"
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* settings_package = "io.appium.settings";
// The first server version that needs Android 8.0 (API 26).
constexpr int first_server_major_for_26 = 9;

std::string lower(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::vector<int> version_numbers(const std::string& version)
{
    std::vector<int> numbers;
    std::string_view rest = version;
    while (!rest.empty()) {
        auto dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        int value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return {};
        numbers.push_back(value);
        rest = dot == std::string_view::npos ? std::string_view {} : rest.substr(dot + 1);
    }
    return numbers;
}

std::vector<ServerApks> find_server_apks(const std::string& root)
{
    std::vector<ServerApks> found;
    if (root.empty())
        return found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_from_utf8(root), ec)) {
        std::string version = path_to_utf8(entry.path().filename());
        const auto server = entry.path() / ("appium-uiautomator2-server-v" + version + ".apk");
        const auto test = entry.path() / "appium-uiautomator2-server-debug-androidTest.apk";
        if (fs::is_regular_file(server, ec) && fs::is_regular_file(test, ec))
            found.push_back({ version, path_to_utf8(server), path_to_utf8(test) });
    }
    return found;
}

std::optional<ServerApks> choose_server_apks(const std::vector<ServerApks>& available, int sdk_level)
{
    std::optional<ServerApks> best;
    std::vector<int> best_numbers;
    for (const auto& pair : available) {
        auto numbers = version_numbers(pair.version);
        if (numbers.empty() || (sdk_level < 26 && numbers[0] >= first_server_major_for_26))
            continue;
        if (!best || numbers > best_numbers) {
            best = pair;
            best_numbers = numbers;
        }
    }
    return best;
}

std::vector<SettingsApk> find_settings_apks(const std::string& root)
{
    std::vector<SettingsApk> found;
    if (root.empty())
        return found;
    std::error_code ec;
    fs::recursive_directory_iterator it(path_from_utf8(root), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() > 2) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = lower(path_to_utf8(it->path().filename()));
        if (!it->is_regular_file(ec) || name.find("settings") == std::string::npos || !name.ends_with(".apk"))
            continue;
        const std::string path = path_to_utf8(it->path());
        if (auto manifest = read_apk_manifest(path); manifest && manifest->package == settings_package)
            found.push_back({ path, manifest->version_name, manifest->min_sdk });
    }
    return found;
}

std::optional<SettingsApk> choose_settings_apk(const std::vector<SettingsApk>& available, int sdk_level)
{
    std::optional<SettingsApk> best;
    for (const auto& apk : available) {
        if (apk.min_sdk > sdk_level)
            continue;
        if (!best || version_numbers(apk.version) > version_numbers(best->version))
            best = apk;
    }
    return best;
}

} // namespace tolvane
