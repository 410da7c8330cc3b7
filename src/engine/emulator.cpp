#include "engine/emulator.h"

#include "device/open_device.h"
#include "engine/screen_actions.h"

#include <algorithm>
#include <set>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

std::string adb_program(const std::string& player_dir)
{
    if (player_dir.empty())
        return "adb.exe";
    char last = player_dir.back();
    if (last == '/' || last == '\\')
        return player_dir + "adb.exe";
    // Keep the separator that the path itself uses.
    return player_dir + (player_dir.find('\\') != std::string::npos ? "\\" : "/") + "adb.exe";
}

} // namespace

DeviceOpener device_opener(Clock& clock, ProcessLauncher& launcher, std::uint16_t adb_port, std::string apk_folder)
{
    return [&clock, &launcher, adb_port, apk_folder](const std::string& address, MessageSink& log) {
        OpenOptions options;
        options.adb_port = adb_port;
        options.launcher = &launcher;
        options.apk_root = apk_folder;
        options.log = [&log](const std::string& line) { log.update_view(line); };
        // The emulator may be a MuMu 12 listening on its own address.
        if (address == emulator_address)
            return open_emulator(clock, options);
        return open_device(address, clock, options);
    };
}

bool is_player_running(const ProcessNames& process_names, const std::string& player_exe)
{
    // No executable has an empty name, whatever a process list may hold.
    if (player_exe.empty())
        return false;
    auto names = process_names();
    return std::find(names.begin(), names.end(), player_exe) != names.end();
}

std::unique_ptr<Device> start_player_app(EmulatorContext& context, const std::string& simulate_path,
    const std::string& player_exe, const std::string& player_dir, std::optional<int>& screen_width,
    std::optional<int>& screen_height)
{
    if (is_player_running(context.process_names, player_exe)) {
        context.sink.update_view(std::string("mumu模拟器已经在运行..."));
    } else {
        context.sink.update_view(std::string("启动模拟器..."));
        // Started directly, never through a command interpreter, so that no character of
        // the path can run another command. As before, the outcome is not looked at: a
        // wrong path shows as a device that never answers.
        try {
            context.launcher.start_detached(simulate_path, {}, {});
        } catch (const FileError&) {
        }
        context.sink.update_view(std::string("模拟器已启动"));
    }
    context.clock.sleep_for(10s);

    const std::string adb = adb_program(player_dir);
    // Each reason once: a device that stays away for hours writes a few lines, not one per attempt.
    std::set<std::string> reasons_told;
    std::optional<Clock::SteadyTime> failing_since;
    bool causes_told = false;
    for (;;) {
        std::string reason;
        try {
            std::unique_ptr<Device> device = context.open_device(emulator_address, context.sink);
            if (!device->address().empty() && device->address() != emulator_address)
                context.sink.update_view(
                    "模拟器地址 " + std::string(emulator_address) + " 无响应，使用 " + device->address());
            context.sink.update_view(device->device_info());
            ScreenSize size = device->screen_size();
            screen_width = size.width;
            screen_height = size.height;
            device->set_implicit_wait(std::chrono::seconds(20));
            return device;
        } catch (const DeviceError& failure) {
            // Whatever the device's failure, the way out is the same: restart the adb server.
            reason = failure.what();
        }
        if (reasons_told.insert(reason).second)
            context.sink.update_view("连接失败：" + reason + "，尝试重连...");
        const auto now = context.clock.steady_now();
        if (!failing_since)
            failing_since = now;
        else if (!causes_told && now - *failing_since >= connection_hint_after) {
            causes_told = true;
            context.sink.update_important_view("已连续 10 分钟无法连接模拟器，请检查：模拟器路径是否正确（"
                + (simulate_path.empty() ? std::string("未设置") : simulate_path) + "）；模拟器目录中是否有 adb.exe（"
                + adb + "）；模拟器是否已开启 ADB 调试端口（MuMu 为 127.0.0.1:7555，MuMu 12 为 127.0.0.1:16384）。");
        }
        const std::string port = std::to_string(context.adb_port);
        context.launcher.run_and_wait(adb, { "-P", port, "kill-server" });
        context.clock.sleep_for(2s);
        context.launcher.run_and_wait(adb, { "-P", port, "devices" });
    }
}

void refresh_picture(MessageSink& sink, Device& device, const WeChatScreens& screens)
{
    device.start_app(gallery_package);
    try {
        tap(device, screens.gallery_menu);
        tap(device, screens.gallery_refresh);
        sink.print("已打开相册，已刷新");
    } catch (const DeviceError& e) {
        sink.print(e.what());
    }
    device.press_home();
}

} // namespace tolvane
