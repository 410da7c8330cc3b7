#include "formats/system_errors.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace tolvane {

namespace {

struct Known {
    int code;
    const char* chinese;
};

// The failures a file, a folder or a connection can meet on either system.
const Known known[] = {
    { EACCES, "没有访问权限" },
    { EPERM, "操作不被允许" },
    { ENOENT, "文件或文件夹不存在" },
    { EEXIST, "文件已存在" },
    { ENOTDIR, "路径中有一段不是文件夹" },
    { EISDIR, "这是一个文件夹" },
    { ENAMETOOLONG, "文件名过长" },
    { ENOSPC, "磁盘空间不足" },
    { EROFS, "磁盘是只读的" },
    { EBUSY, "文件正被占用" },
    { EMFILE, "打开的文件过多" },
    { ENFILE, "系统打开的文件过多" },
    { EIO, "读写磁盘出错" },
    { EINVAL, "参数无效（文件名中可能有不允许的字符）" },
    { EFBIG, "文件过大" },
    { EXDEV, "不能跨磁盘移动文件" },
    { ENOTEMPTY, "文件夹不是空的" },
    { ENOMEM, "内存不足" },
    { ECONNREFUSED, "连接被拒绝" },
    { ECONNRESET, "连接被对方重置" },
    { ETIMEDOUT, "连接超时" },
    { EHOSTUNREACH, "无法到达主机" },
    { ENETUNREACH, "网络不可达" },
    { EADDRINUSE, "端口已被占用" },
};

std::string with_original(const char* chinese, const std::string& original)
{
    if (original.empty() || original == chinese)
        return chinese;
    return std::string(chinese) + "（" + original + "）";
}

} // namespace

std::string system_error_text(int errno_value)
{
    const std::string original = std::strerror(errno_value);
    for (const Known& k : known) {
        if (k.code == errno_value)
            return with_original(k.chinese, original);
    }
    return original;
}

std::string system_error_text(const std::error_code& error)
{
    if (error.category() == std::generic_category())
        return system_error_text(error.value());
    // The system category: on POSIX its values are errno values; elsewhere the condition
    // it maps to is.
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() == std::generic_category()) {
        for (const Known& k : known) {
            if (k.code == condition.value())
                return with_original(k.chinese, error.message());
        }
    }
    return error.message();
}

std::string system_message_text(const std::string& system_text)
{
    for (const Known& k : known) {
        if (system_text == std::strerror(k.code))
            return with_original(k.chinese, system_text);
    }
    return system_text;
}

} // namespace tolvane
