#include "engine/environment.h"

#include "device/adb/adb_client.h"
#include "platform/environment_variables.h"
#include "platform/files.h"

namespace tolvane {

EnvironmentSettings read_settings(const std::function<std::optional<std::string>(const std::string& name)>& variable,
    const std::filesystem::path& program_folder)
{
    EnvironmentSettings settings;
    settings.time_scale = parse_time_scale(variable(time_scale_variable).value_or(""));
    settings.site_url = variable("TOLVANE_SITE_URL").value_or("");
    settings.adb_port
        = adb::parse_server_port(variable("TOLVANE_ADB_PORT").value_or(""))
              .value_or(
                  adb::parse_server_port(variable("ANDROID_ADB_SERVER_PORT").value_or("")).value_or(own_adb_port));
    std::vector<std::filesystem::path> apk_folders;
    if (auto named = variable("TOLVANE_APK_DIR"); named && !named->empty())
        apk_folders.push_back(path_from_utf8(*named));
    if (!program_folder.empty())
        apk_folders.push_back(program_folder / "apks");
    if (auto home = variable("HOME"); home && !home->empty())
        apk_folders.push_back(path_from_utf8(*home) / ".cache" / "tolvane" / "apks");
    for (const auto& folder : apk_folders) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) {
            settings.apk_folder = folder;
            break;
        }
    }
    return settings;
}

namespace {

EnvironmentSettings process_settings()
{
    const std::string program = own_executable_path();
    return read_settings(
        environment_variable, program.empty() ? std::filesystem::path() : path_from_utf8(program).parent_path());
}

} // namespace

SystemEnvironment::SystemEnvironment()
    : settings_(process_settings())
    , clock_(settings_.time_scale)
    , run_log_("log", clock_)
    , environment_ { clock_, console_, launcher_, running_process_names, run_log_,
        device_opener(clock_, launcher_, settings_.adb_port, path_to_utf8(settings_.apk_folder)), settings_ }
{
}

} // namespace tolvane
