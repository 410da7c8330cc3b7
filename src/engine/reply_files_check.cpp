#include "engine/reply_files_check.h"

#include <algorithm>

namespace tolvane {

namespace {

constexpr const char* media_query = "content query --uri content://media/external/file --projection _display_name";
// Every file of the shared storage, whether indexed or not.
constexpr const char* storage_files = "find /sdcard/ -type f 2>/dev/null";

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

} // namespace

std::set<std::string> indexed_names(std::string_view output)
{
    static constexpr std::string_view column = " _display_name=";
    std::set<std::string> names;
    bool answered = false;
    for (const std::string_view line : lines_of(output)) {
        if (line == "No result found.") {
            answered = true;
        } else if (line.starts_with("Row: ")) {
            answered = true;
            const std::size_t at = line.find(column);
            if (at != std::string_view::npos)
                names.emplace(line.substr(at + column.size()));
        }
    }
    if (!answered) {
        const auto lines = lines_of(output);
        throw DeviceError(
            "媒体库查询没有结果：" + (lines.empty() ? std::string("没有输出") : std::string(lines.front())));
    }
    return names;
}

std::vector<MissingReplyFile> missing_reply_files(Device& device, const std::vector<ReplyFile>& needed)
{
    if (needed.empty())
        return {};
    const std::set<std::string> indexed = indexed_names(device.run_shell(media_query));
    std::vector<MissingReplyFile> missing;
    for (const ReplyFile& file : needed) {
        if (!indexed.count(file.name))
            missing.push_back({ file, std::nullopt });
    }
    if (missing.empty())
        return missing;
    // Copied but not indexed yet: somewhere in the folders under its name. The output is
    // kept while its lines are read.
    const std::string listed = device.run_shell(storage_files);
    for (const std::string_view path : lines_of(listed)) {
        const std::string_view name = path.substr(path.rfind('/') + 1);
        for (MissingReplyFile& m : missing) {
            if (!m.copied_to && name == m.file.name)
                m.copied_to = std::string(path);
        }
    }
    return missing;
}

std::string missing_file_line(const MissingReplyFile& missing)
{
    const std::string where = missing.file.name + "（第 " + std::to_string(missing.file.row) + " 行）";
    if (!missing.copied_to)
        return "自动回复需要的文件不在手机上：" + where;
    return "自动回复需要的文件已复制到手机的 " + *missing.copied_to + "，但还没有进入手机的媒体库，文件选取器找不到它："
        + where
        + "。请重启模拟器，或在电脑上运行 adb shell am broadcast -a android.intent.action.MEDIA_SCANNER_SCAN_FILE -d "
          "\"file://"
        + *missing.copied_to + "\"（Android 10 及以下）";
}

} // namespace tolvane
