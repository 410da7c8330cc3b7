#include "app/config_file.h"

#include "formats/ini_file.h"
#include "formats/system_errors.h"
#include "formats/utf8.h"
#include "platform/error.h"
#include "platform/files.h"

#include <QString>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvane {

namespace {
const char* truth_text(bool value)
{
    return value ? "True" : "False";
}

// Nothing an operator writes comes near this; a larger file is not this program's.
constexpr std::uintmax_t max_config_size = 1024 * 1024;
// A file kept aside before a save may be larger (it failed to load for that reason).
constexpr std::uintmax_t max_backup_size = 16 * 1024 * 1024;

std::string read_whole(const std::string& path)
{
    const auto fs_path = path_from_utf8(path);
    std::error_code error;
    const auto status = std::filesystem::status(fs_path, error);
    if (!std::filesystem::exists(status))
        return {};
    if (std::filesystem::is_directory(status))
        throw FileError("配置文件 " + path + " 是一个文件夹，不是文件；请删除或改名这个文件夹");
    const auto size = std::filesystem::file_size(fs_path, error);
    if (!error && size > max_config_size)
        throw FileError("配置文件 " + path + " 过大（超过 1 MB），不是本程序的配置文件");
    errno = 0;
    std::ifstream in(fs_path, std::ios::binary);
    if (!in)
        throw FileError("无法读取配置文件 " + path + "：" + system_error_text(errno ? errno : EACCES));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
} // namespace

std::string config_file_text(const ConfigValues& values)
{
    std::string text = "[General]\r\n";
    text += "simulate_path = " + values.simulate_path + "\r\n";
    text += std::string("add_friend = ") + truth_text(values.add_friend) + "\r\n";
    text += std::string("auto_reply = ") + truth_text(values.auto_reply) + "\r\n";
    text += std::string("send_heart = ") + truth_text(values.send_heart) + "\r\n";
    text += "\r\n";
    return text;
}

void write_config_file(const std::string& path, const ConfigValues& values)
{
    try {
        write_file_atomically(path_from_utf8(path), config_file_text(values));
    } catch (const FileWriteError& failure) {
        std::string message;
        switch (failure.problem()) {
        case WriteProblem::link:
            message = "配置文件 " + path + " 是一个链接，不是普通文件；为免改写链接指向的文件，没有保存";
            break;
        case WriteProblem::not_regular:
            message = "配置文件 " + path + " 不是普通文件（是文件夹或设备），没有保存";
            break;
        case WriteProblem::read_only:
            message = "配置文件 " + path + " 是只读的，没有保存；请在文件属性中取消“只读”后再保存";
            break;
        case WriteProblem::no_right:
            message = "没有权限写入"
                + std::string(path_from_utf8(path) == failure.path() ? "配置文件 " : "配置文件所在的文件夹 ")
                + path_to_utf8(failure.path()) + "（" + system_error_text(failure.code()) + "），没有保存";
            break;
        case WriteProblem::held:
            message = "配置文件 " + path + " 正被另一个程序占用，没有保存";
            break;
        case WriteProblem::other:
            message = system_error_text(failure.code()) + ": '" + path + "'";
            break;
        }
        throw FileWriteError(failure.problem(), failure.code(), failure.path(), message);
    }
}

bool config_truth(const std::string& value)
{
    auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    auto last = value.find_last_not_of(" \t");
    std::string trimmed = value.substr(first, last - first + 1);
    for (auto& c : trimmed)
        c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    return trimmed == "true";
}

LoadedConfig load_config_file(const std::string& path)
{
    LoadedConfig loaded;
    bool utf16 = false;
    std::string text = text_as_utf8(read_whole(path), path, &utf16);
    loaded.read_as_utf16 = utf16;
    if (!utf16 && !is_valid_utf8(text)) {
        text = QTextCodec::codecForName("GB18030")->toUnicode(text.data(), static_cast<int>(text.size())).toStdString();
        loaded.read_as_gb18030 = true;
    }
    auto document = IniDocument::parse(text, path);
    if (!document.has_section("General"))
        throw FormatError("配置文件中没有 [General] 节：" + path);
    ConfigValues& values = loaded.values;
    values.simulate_path = document.value("General", "simulate_path").value_or("");
    values.add_friend = config_truth(document.value("General", "add_friend").value_or(""));
    values.auto_reply = config_truth(document.value("General", "auto_reply").value_or(""));
    values.send_heart = config_truth(document.value("General", "send_heart").value_or(""));
    return loaded;
}

ConfigValues read_config_file(const std::string& path)
{
    return load_config_file(path).values;
}

ConfigBackup back_up_config_file(const std::string& path, const std::string& stamp)
{
    const std::filesystem::path original = path_from_utf8(path);
    const auto fail = [&](const std::string& why) { throw FileError("无法备份配置文件 " + path + "：" + why); };
    std::error_code error;
    const auto size = std::filesystem::file_size(original, error);
    if (error)
        fail(system_error_text(error));
    if (size > max_backup_size)
        fail("文件过大（超过 16 MB）");
    std::string bytes;
    {
        std::ifstream in(original, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (!in)
            fail(system_error_text(EIO));
        bytes = buffer.str();
    }
    // A file that cannot be saved is backed up once, not at every attempt.
    const std::string prefix = path_to_utf8(original.filename()) + ".bak-";
    const std::filesystem::path folder = original.parent_path().empty() ? "." : original.parent_path();
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        if (!path_to_utf8(it->path().filename()).starts_with(prefix) || !it->is_regular_file(entry_error)
            || it->file_size(entry_error) != bytes.size())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (in && buffer.str() == bytes)
            return { path_to_utf8(original.parent_path() / it->path().filename()), false };
    }
    std::string backup = path + ".bak-" + stamp;
    for (int n = 2;
         std::filesystem::exists(path_from_utf8(backup)) || std::filesystem::is_symlink(path_from_utf8(backup)); ++n)
        backup = path + ".bak-" + stamp + "-" + std::to_string(n);
    try {
        write_file_atomically(path_from_utf8(backup), bytes);
    } catch (const FileWriteError& failure) {
        fail(failure.what());
    }
    return { backup, true };
}

} // namespace tolvane
