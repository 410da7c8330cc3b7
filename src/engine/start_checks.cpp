#include "engine/start_checks.h"

#include "engine/reply_files_check.h"
#include "engine/workbook_check.h"
#include "platform/error.h"

namespace tolvane {

void check_workbook_at_start(RunContext& run)
{
    WorkbookCheck check;
    try {
        check = check_workbook(run.workbook);
    } catch (const FileError& failure) {
        run.sink.update_important_view(std::string("自动回复配置无法读取：") + failure.what());
        return;
    } catch (const FormatError& failure) {
        run.sink.update_important_view(std::string("自动回复配置无法读取：") + failure.what());
        return;
    }
    for (const std::string& line : workbook_start_lines(check))
        run.sink.update_important_view(line);
}

void check_reply_files_at_start(RunContext& run, Device& device)
{
    std::vector<ReplyFile> needed;
    try {
        needed = reply_files(run.workbook);
    } catch (const FileError&) {
        return; // said by the workbook's check
    } catch (const FormatError&) {
        return;
    }
    if (needed.empty())
        return;
    try {
        const auto missing = missing_reply_files(device, needed);
        for (const MissingReplyFile& file : missing)
            run.sink.update_important_view(missing_file_line(file));
        if (missing.empty())
            run.sink.update_view("自动回复需要的 " + std::to_string(needed.size()) + " 个文件都在手机上");
    } catch (const DeviceGone&) {
        throw;
    } catch (const DeviceError& failure) {
        run.sink.update_view(std::string("无法查看手机的媒体库，未检查自动回复需要的文件：") + failure.what());
    }
}

std::vector<std::string> workbook_start_lines(const WorkbookCheck& check)
{
    const auto& findings = check.findings;
    const bool all_fit = findings.size() <= start_check_lines;
    const std::size_t shown = all_fit ? findings.size() : start_check_lines - 1;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < shown; ++i)
        lines.push_back("自动回复配置" + finding_line(findings[i]));
    if (!all_fit) {
        lines.push_back("自动回复配置还有 " + std::to_string(findings.size() - shown)
            + " 个问题未列出；运行 tolvane-cli lookup --check 自动回复配置文件 可查看全部");
    }
    return lines;
}

} // namespace tolvane
