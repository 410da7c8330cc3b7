#include "device/shell_parsers.h"

#include <cstdio>
#include <regex>

namespace tolvane::shell {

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
        ScreenSize size { std::stoi((*it)[2]), std::stoi((*it)[3]) };
        ((*it)[1] == "Override" ? override_size : physical) = size;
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

std::vector<InputStep> input_steps(std::string_view text)
{
    std::vector<InputStep> steps;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty())
            steps.push_back({ piece, 0 });
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            flush();
            steps.push_back({ {}, 66 });
        } else if (c == '\t') {
            flush();
            steps.push_back({ {}, 61 });
        } else if (c == '\r') {
            continue;
        } else if (c < 0x20 || c >= 0x7f) {
            throw DeviceError(
                "当前连接方式（shell）无法输入中文、表情等非 ASCII 字符，该文本无法在此输入：" + std::string(text));
        } else if (c == ' ') {
            piece += "%s";
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            // `input text` reads "%s" as a blank: type the two characters apart.
            piece += '%';
            flush();
        } else {
            piece += static_cast<char>(c);
        }
    }
    flush();
    return steps;
}

} // namespace tolvane::shell
