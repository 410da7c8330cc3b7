// tolvane-cli device: what the device shows and answers, for operators who check the
// element ids after a WeChat update.
#include "command.h"

#include "app/config_file.h"
#include "device/open_device.h"
#include "device_check.h"
#include "engine/device_lock.h"
#include "engine/emulator.h"
#include "engine/environment.h"
#include "engine/line_format.h"
#include "engine/wechat_heirs.h"
#include "engine/wechat_ids.h"
#include "formats/record_text.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "reply_files_on_phone.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

namespace tolvane::cli {

namespace {

const char* device_usage
    = "用法: tolvane-cli device [--serial 地址] [--shell] [--wait 秒] <子命令>\n"
      "  info                 设备信息\n"
      "  dump                 当前屏幕的元素树（XML）\n"
      "  find 条件            列出匹配的元素及其位置\n"
      "  tap 条件             点击第一个匹配的元素\n"
      "  type 文本            清空当前输入框并输入文本\n"
      "  current-package      前台应用的包名\n"
      "  check                逐个查看微信的首页、对话列表、一个没有未读消息的对话及其“+”面板、\n"
      "                       相册、文件入口和文件选取器、通讯录、新的朋友、发现和朋友圈，\n"
      "                       列出每个元素找到与否（按 config/wechat_ids.ini 改过的 id）；\n"
      "                       不发送、不勾选、不输入，也从不打开有未读消息的对话（那会把客户的消息标为已读）\n"
      "  check --fix          同上，并把找到的新 id 写入 config/wechat_ids.ini（先备份原文件）\n"
      "条件: XPath（以 / 或 ( 开头），或 id=资源ID、text=文本、desc=描述（id= 可与 text= 同用）\n"
      "地址默认为 127.0.0.1:7555；--shell 只用 shell 方式，不安装自动化服务\n";

using Target = std::variant<Selector, XPath>;

std::optional<Target> parse_target(const Arguments& words, std::string& problem)
{
    if (words.empty()) {
        problem = "缺少查找条件";
        return std::nullopt;
    }
    if (words.size() == 1 && (words[0].starts_with("/") || words[0].starts_with("(")))
        return Target(XPath(words[0]));
    std::optional<std::string> id, text, desc;
    for (const auto& word : words) {
        auto eq = word.find('=');
        std::string key = eq == std::string::npos ? std::string() : word.substr(0, eq);
        std::string value = eq == std::string::npos ? word : word.substr(eq + 1);
        if (key == "id")
            id = value;
        else if (key == "text")
            text = value;
        else if (key == "desc")
            desc = value;
        else if (key.empty() && word.find(":id/") != std::string::npos)
            id = word;
        else {
            problem = "无法识别的条件：" + word;
            return std::nullopt;
        }
    }
    if (desc && !id && !text)
        return Target(Selector::description(*desc));
    if (id && text && !desc)
        return Target(Selector::id_and_text(*id, *text));
    if (id && !text && !desc)
        return Target(Selector::id(*id));
    if (text && !id && !desc)
        return Target(Selector::text(*text));
    problem = "条件组合无效：可用 id=、text=、id= 与 text=、或 desc=";
    return std::nullopt;
}

std::string describe(const ElementInfo& info)
{
    const Bounds& b = info.bounds;
    std::string line = info.class_name;
    if (!info.resource_id.empty())
        line += "  id=" + info.resource_id;
    if (!info.text.empty())
        line += "  text=" + quote_text(info.text);
    if (!info.content_desc.empty())
        line += "  desc=" + quote_text(info.content_desc);
    line += "  bounds=[" + std::to_string(b.left) + "," + std::to_string(b.top) + "][" + std::to_string(b.right) + ","
        + std::to_string(b.bottom) + "]";
    if (info.clickable)
        line += "  clickable";
    return line;
}

struct DeviceRequest {
    std::string serial = emulator_address;
    bool shell_only = false;
    std::chrono::duration<double> wait { 0 };
    std::string sub;
    Arguments rest;
    std::optional<Target> target; // of find and tap
};

int usage_error(const std::string& problem)
{
    std::fprintf(stderr, "%s%s", problem.empty() ? "" : (problem + "\n\n").c_str(), device_usage);
    return 2;
}

// The options and the sub-command; nothing (after saying why) when they are wrong.
std::optional<DeviceRequest> read_request(const Arguments& args)
{
    DeviceRequest request;
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        if (args[i] == "--serial" && i + 1 < args.size()) {
            request.serial = args[++i];
        } else if (args[i] == "--shell") {
            request.shell_only = true;
        } else if (args[i] == "--wait" && i + 1 < args.size()) {
            const std::optional<double> seconds = parse_number<double>(args[++i]);
            if (!seconds || *seconds < 0) {
                usage_error("--wait 需要一个不小于 0 的秒数");
                return std::nullopt;
            }
            request.wait = std::chrono::duration<double>(*seconds);
        } else {
            usage_error("未知选项：" + args[i]);
            return std::nullopt;
        }
    }
    if (i >= args.size()) {
        usage_error("");
        return std::nullopt;
    }
    request.sub = args[i];
    request.rest.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    const std::string& sub = request.sub;
    const bool known = sub == "info" || sub == "dump" || sub == "find" || sub == "tap" || sub == "type"
        || sub == "current-package" || sub == "check";
    const bool fix = sub == "check" && request.rest == Arguments { "--fix" };
    if (!known || (sub == "type" && request.rest.size() != 1) || (sub == "check" && !request.rest.empty() && !fix)) {
        usage_error("");
        return std::nullopt;
    }
    if (sub == "find" || sub == "tap") {
        std::string problem;
        request.target = parse_target(request.rest, problem);
        if (!request.target) {
            usage_error(problem);
            return std::nullopt;
        }
    }
    return request;
}

int find(Device& device, const Target& target)
{
    std::vector<ElementInfo> found;
    if (auto* query = std::get_if<XPath>(&target)) {
        for (const auto& element : device.find_all(*query))
            found.push_back(element.info());
    } else {
        for (const auto& element : device.find_all(std::get<Selector>(target)))
            found.push_back(element.info());
    }
    for (std::size_t k = 0; k < found.size(); ++k)
        std::printf("%zu  %s\n", k, describe(found[k]).c_str());
    if (found.empty()) {
        std::fprintf(stderr, "没有匹配的元素\n");
        return 1;
    }
    return 0;
}

int carry_out(Device& device, const DeviceRequest& request)
{
    if (request.sub == "info") {
        std::printf("%s\n", to_record_text(device.device_info()).c_str());
    } else if (request.sub == "dump") {
        std::printf("%s", device.dump().c_str());
    } else if (request.sub == "current-package") {
        auto package = device.current_package();
        std::printf("%s\n", package ? package->c_str() : "");
        return package ? 0 : 1;
    } else if (request.sub == "type") {
        device.type_text(request.rest[0]);
    } else if (request.sub == "find") {
        return find(device, *request.target);
    } else if (request.sub == "tap") {
        if (auto* query = std::get_if<XPath>(&*request.target))
            device.tap(*query);
        else
            device.tap(std::get<Selector>(*request.target));
    }
    return 0;
}

// "20261218-030600": a backup's stamp, from "2026-12-18 03:06:00".
std::string file_stamp(Clock& clock)
{
    std::string stamp;
    for (char c : format_timestamp(clock.now())) {
        if (c == ' ')
            stamp += '-';
        else if (c != '-' && c != ':')
            stamp += c;
    }
    return stamp;
}

// --fix: the heirs the check found go into the operator's file, after a copy of it.
bool write_heirs(const std::map<std::string, std::string>& heirs, Clock& clock)
{
    if (heirs.empty()) {
        std::printf("没有找到可写入的新 id，%s 未改动\n", wechat_ids_file);
        return true;
    }
    const std::filesystem::path file = path_from_utf8(wechat_ids_file);
    try {
        std::string text;
        if (std::filesystem::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            if (!in)
                throw FileError(std::string("无法读取 ") + wechat_ids_file);
            text = bytes.str();
            const ConfigBackup backup = back_up_config_file(wechat_ids_file, file_stamp(clock));
            std::printf("原文件已备份为 %s\n", backup.path.c_str());
        }
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        write_file_atomically(file, set_wechat_ids(text, heirs));
    } catch (const FileError& failure) {
        std::fprintf(stderr, "错误：%s\n", failure.what());
        return false;
    }
    for (const auto& [name, id] : heirs)
        std::printf("已写入 %s：%s = %s\n", wechat_ids_file, name.c_str(), shown_id(id).c_str());
    return true;
}

int run_device(const Arguments& args, Environment& environment)
{
    const std::optional<DeviceRequest> request = read_request(args);
    if (!request)
        return 2;
    try {
        OpenOptions options;
        options.adb_port = environment.settings.adb_port;
        options.launcher = &environment.launcher;
        options.apk_root = path_to_utf8(environment.settings.apk_folder);
        options.use_automation_server = !request->shell_only;
        options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        FileLock::Attempt lock;
        if (request->sub == "check") {
            lock = take_device_lock(request->serial);
            if (!lock.lock && !lock.failed) {
                std::fprintf(stderr, "设备 %s 正在执行自动服务，检查会打断它：请先停止运行，再运行 device check\n",
                    request->serial.c_str());
                return 1;
            }
        }
        auto device = open_device(request->serial, environment.clock, options);
        if (request->sub == "check") {
            const WeChatScreens screens
                = load_operator_wechat_ids([](const std::string& line) { std::printf("%s\n", line.c_str()); });
            const CheckResult result = check_screens(*device, environment.clock, screens, [](const std::string& line) {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            });
            const int status = std::max(result.status, check_reply_files_on_phone(*device));
            if (request->rest.empty())
                return status;
            return write_heirs(result.heirs, environment.clock) ? status : 1;
        }
        device->set_implicit_wait(std::chrono::duration_cast<std::chrono::milliseconds>(request->wait));
        if (request->sub == "info")
            std::printf("ADB 服务端口：%u（Tolvane 自己的 adb 服务，不用其他程序常用的 5037）\n",
                static_cast<unsigned>(environment.settings.adb_port));
        return carry_out(*device, *request);
    } catch (const Error& e) {
        std::fprintf(stderr, "错误：%s\n", e.what());
        return 1;
    }
}

} // namespace

TOLVANE_CLI_COMMAND(device, "device", "device info|dump|find|tap|type|current-package|check",
    "查看和操作模拟器中的设备（检查元素 ID）", &run_device);

} // namespace tolvane::cli
