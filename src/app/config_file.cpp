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

[[noreturn]] void throw_io(int error, const std::string& path)
{
    const std::string message = system_error_text(error) + ": '" + path + "'";
    if (error == EACCES)
        throw AccessDenied(message);
    throw FileError(message);
}

// Nothing an operator writes comes near this; a larger file is not this program's.
constexpr std::uintmax_t max_config_size = 1024 * 1024;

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
    const std::string text = config_file_text(values);
    errno = 0;
    std::FILE* file = open_file(path_from_utf8(path), "wb");
    if (!file)
        throw_io(errno ? errno : EIO, path);
    std::size_t written = std::fwrite(text.data(), 1, text.size(), file);
    int write_error = (written == text.size()) ? 0 : (errno ? errno : EIO);
    if (std::fclose(file) != 0 && write_error == 0)
        write_error = errno ? errno : EIO;
    if (write_error)
        throw_io(write_error, path);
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
    std::string text = read_whole(path);
    if (!is_valid_utf8(text)) {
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

std::string back_up_config_file(const std::string& path, const std::string& stamp)
{
    std::string backup = path + ".bak-" + stamp;
    for (int n = 2; std::filesystem::exists(path_from_utf8(backup)); ++n)
        backup = path + ".bak-" + stamp + "-" + std::to_string(n);
    std::error_code error;
    std::filesystem::copy_file(path_from_utf8(path), path_from_utf8(backup), error);
    if (error)
        throw FileError("无法备份配置文件 " + path + "：" + system_error_text(error));
    return backup;
}

} // namespace tolvane
