#include "platform/files.h"

namespace tolvane {

std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string write_problem_text(WriteProblem problem, const std::error_code& code, const std::filesystem::path& path)
{
    const std::string shown = path_to_utf8(path);
    const std::string system = code ? code.message() : std::string();
    std::string message;
    switch (problem) {
    case WriteProblem::link:
        message = shown + " 是一个链接，不是普通文件；为免改写链接指向的文件，没有写入";
        break;
    case WriteProblem::not_regular:
        message = shown + " 不是普通文件（是文件夹或设备），没有写入";
        break;
    case WriteProblem::read_only:
        message = shown + " 是只读的，没有写入；请取消它的“只读”属性后再试";
        break;
    case WriteProblem::no_right:
        message = "没有权限写入 " + shown + (system.empty() ? "" : "（" + system + "）");
        break;
    case WriteProblem::held:
        message = shown + " 正被另一个程序占用（例如在 Excel 或 WPS 中打开），没有写入；请先关闭它";
        break;
    case WriteProblem::other:
        message = "无法写入 " + shown + (system.empty() ? "" : "（" + system + "）");
        break;
    }
    return message;
}

} // namespace tolvane
