#include "reply_files_on_phone.h"

#include "engine/reply_files_check.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>

namespace tolvane::cli {

int check_reply_files_on_phone(Device& device, const std::filesystem::path& workbook)
{
    std::vector<ReplyFile> needed;
    try {
        needed = reply_files(workbook);
    } catch (const FileError& e) {
        std::printf("未检查自动回复需要的文件（%s）\n", e.what());
        return 0;
    } catch (const FormatError& e) {
        std::printf("未检查自动回复需要的文件（%s）\n", e.what());
        return 1;
    }
    if (needed.empty()) {
        std::printf("自动回复配置中没有文件回复\n");
        return 0;
    }
    try {
        const auto missing = missing_reply_files(device, needed);
        for (const ReplyFile& file : needed) {
            const auto lacking = std::find_if(
                missing.begin(), missing.end(), [&](const MissingReplyFile& m) { return m.file.name == file.name; });
            if (lacking == missing.end())
                std::printf("自动回复需要的文件在手机上：%s（第 %u 行）\n", file.name.c_str(), file.row);
            else
                std::printf("%s\n", missing_file_line(*lacking).c_str());
        }
        return missing.empty() ? 0 : 1;
    } catch (const DeviceError& e) {
        std::printf("无法查看手机的媒体库，未检查自动回复需要的文件：%s\n", e.what());
        return 1;
    }
}

} // namespace tolvane::cli
