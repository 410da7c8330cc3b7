#include "device/adb_shell.h"

#include "platform/files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tolvane {

namespace {

std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in)
        throw InstallRefused("无法读取安装包：" + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

AdbShell::AdbShell(std::shared_ptr<adb::AdbClient> adb, std::string serial)
    : adb_(std::move(adb))
    , serial_(std::move(serial))
{
}

std::string AdbShell::run(const std::string& command, std::chrono::milliseconds timeout)
{
    return adb_->shell(serial_, command, timeout).output;
}

void AdbShell::install(const std::string& apk_path, bool grant)
{
    std::string bytes = read_whole_file(apk_path);
    const std::string options = grant ? " -r -g" : " -r";
    std::string output;
    auto features = adb_->features(serial_);
    if (std::find(features.begin(), features.end(), "cmd") != features.end()) {
        output = adb_->exec_with_input(
            serial_, "cmd package install" + options + " -S " + std::to_string(bytes.size()), bytes);
    } else {
        const std::string remote = "/data/local/tmp/tolvane_install.apk";
        adb_->push(serial_, bytes, remote);
        output = run("pm install" + options + " " + remote, std::chrono::seconds(60));
        run("rm -f " + remote, std::chrono::seconds(20));
    }
    if (output.find("Success") == std::string::npos)
        throw InstallRefused(
            "安装 " + path_to_utf8(path_from_utf8(apk_path).filename()) + " 失败：" + output.substr(0, 300));
}

} // namespace tolvane
