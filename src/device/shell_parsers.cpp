#include "device/shell_parsers.h"

#include <charconv>
#include <regex>

namespace tolvane::shell {

std::string trim(std::string_view text)
{
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string extract_hierarchy(std::string_view output)
{
    auto start = output.find("<?xml");
    if (start == std::string_view::npos)
        start = output.find("<hierarchy");
    constexpr std::string_view closing = "</hierarchy>";
    auto end = output.rfind(closing);
    if (start == std::string_view::npos || end == std::string_view::npos || end < start)
        return std::string(output);
    return std::string(output.substr(start, end + closing.size() - start));
}

ScreenSize parse_wm_size(std::string_view output)
{
    std::optional<ScreenSize> physical;
    std::optional<ScreenSize> override_size;
    static const std::regex line(R"((Physical|Override) size:\s*(\d+)x(\d+))");
    std::string text(output);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        auto width = parse_integer((*it)[2].str());
        auto height = parse_integer((*it)[3].str());
        if (width && height)
            ((*it)[1] == "Override" ? override_size : physical) = ScreenSize { *width, *height };
    }
    if (override_size)
        return *override_size;
    if (physical)
        return *physical;
    throw DeviceError("无法读取屏幕尺寸：" + std::string(output.substr(0, 200)));
}

std::optional<std::string> parse_focused_package(std::string_view dumpsys_output)
{
    std::string text(dumpsys_output);
    // "u0 com.tencent.mm/com.tencent.mm.ui.LauncherUI": the package is before the slash.
    static const std::regex patterns[] = {
        std::regex(R"(mCurrentFocus=Window\{[^}]*?\su\d+\s+([A-Za-z0-9_.]+)/)"),
        std::regex(R"(mFocusedApp=[^\n]*?\su\d+\s+([A-Za-z0-9_.]+)/)"),
        std::regex(R"((?:mResumedActivity|ResumedActivity):\s*ActivityRecord\{[^}]*?\su\d+\s+([A-Za-z0-9_.]+)/)"),
    };
    for (const auto& pattern : patterns) {
        std::smatch match;
        if (std::regex_search(text, match, pattern))
            return match[1].str();
    }
    return std::nullopt;
}

bool monkey_started(std::string_view output)
{
    return output.find("Events injected: 1") != std::string_view::npos
        && output.find("monkey aborted") == std::string_view::npos;
}

std::string parse_version_name(std::string_view dumpsys_output)
{
    auto pos = dumpsys_output.find("versionName=");
    if (pos == std::string_view::npos)
        return {};
    pos += 12;
    auto end = dumpsys_output.find_first_of(" \t\r\n", pos);
    return std::string(dumpsys_output.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
}

std::optional<int> parse_integer(std::string_view text)
{
    std::string digits = trim(text);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool lists_input_method(std::string_view ime_list_output, std::string_view id)
{
    while (!ime_list_output.empty()) {
        auto end = ime_list_output.find('\n');
        if (trim(ime_list_output.substr(0, end)) == id)
            return true;
        ime_list_output = end == std::string_view::npos ? std::string_view {} : ime_list_output.substr(end + 1);
    }
    return false;
}

} // namespace tolvane::shell
