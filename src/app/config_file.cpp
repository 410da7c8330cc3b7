#include "app/config_file.h"

#include "formats/ini_file.h"
#include "platform/error.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    const std::string message = std::string(std::strerror(error)) + ": '" + path + "'";
    if (error == EACCES)
        throw AccessDenied(message);
    throw FileError(message);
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

ConfigValues read_config_file(const std::string& path)
{
    std::string text;
    {
        std::ifstream in(path_from_utf8(path), std::ios::binary);
        if (in) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            text = buffer.str();
        }
    }
    auto document = IniDocument::parse(text, path);
    if (!document.has_section("General"))
        throw FormatError("配置文件中没有 [General] 节：" + path);
    ConfigValues values;
    values.simulate_path = document.value("General", "simulate_path").value_or("");
    values.add_friend = config_truth(document.value("General", "add_friend").value_or(""));
    values.auto_reply = config_truth(document.value("General", "auto_reply").value_or(""));
    values.send_heart = config_truth(document.value("General", "send_heart").value_or(""));
    return values;
}

} // namespace tolvane
