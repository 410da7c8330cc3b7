#include "engine/emulator.h"

#include "device/open_device.h"
#include "engine/screen_actions.h"

#include <algorithm>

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

DeviceOpener device_opener(Clock& clock)
{
    return [&clock](const std::string& address, MessageSink& log) {
        OpenOptions options;
        options.log = [&log](const std::string& line) { log.update_view(line); };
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
    for (;;) {
        try {
            std::unique_ptr<Device> device = context.open_device(emulator_address, context.sink);
            context.sink.update_view(device->device_info());
            ScreenSize size = device->screen_size();
            screen_width = size.width;
            screen_height = size.height;
            device->set_implicit_wait(std::chrono::seconds(20));
            return device;
        } catch (const DeviceError&) {
            // Whatever the device's failure, the way out is the same: restart the adb server.
        }
        context.sink.update_view(std::string("连接失败，尝试重连..."));
        context.launcher.run_and_wait(adb, { "kill-server" });
        context.clock.sleep_for(2s);
        context.launcher.run_and_wait(adb, { "devices" });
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
