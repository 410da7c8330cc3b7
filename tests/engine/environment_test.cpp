// The settings the process's environment variables make, read once by SystemEnvironment.
#include "engine/environment.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <map>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

using Variables = std::map<std::string, std::string>;

EnvironmentSettings settings_of(const Variables& variables, const fs::path& program_folder = {})
{
    return read_settings(
        [&](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        },
        program_folder);
}

} // namespace

TEST(EnvironmentSettings, FromTheVariablesWithTheirDefaults)
{
    struct Case {
        Variables variables;
        double time_scale;
        std::string site_url;
        std::uint16_t adb_port;
    } cases[] = {
        // Tolvane's own adb server unless a setting names another port: never adb's usual one.
        { {}, 1, "", 15037 },
        { { { "TOLVANE_TIME_SCALE", "20" }, { "TOLVANE_SITE_URL", "http://127.0.0.1:8080" },
              { "ANDROID_ADB_SERVER_PORT", "5038" } },
            20, "http://127.0.0.1:8080", 5038 },
        { { { "TOLVANE_TIME_SCALE", "0.5" }, { "ANDROID_ADB_SERVER_PORT", "65535" } }, 0.5, "", 65535 },
        // Not a positive scale, not a port: the defaults.
        { { { "TOLVANE_TIME_SCALE", "0" }, { "ANDROID_ADB_SERVER_PORT", "0" } }, 1, "", 15037 },
        { { { "TOLVANE_TIME_SCALE", "-3" }, { "ANDROID_ADB_SERVER_PORT", "70000" } }, 1, "", 15037 },
        { { { "TOLVANE_TIME_SCALE", "fast" }, { "ANDROID_ADB_SERVER_PORT", "50x" } }, 1, "", 15037 },
        // Tolvane's own setting first; a bad one falls back to adb's variable.
        { { { "TOLVANE_ADB_PORT", "16000" }, { "ANDROID_ADB_SERVER_PORT", "5038" } }, 1, "", 16000 },
        { { { "TOLVANE_ADB_PORT", "x" }, { "ANDROID_ADB_SERVER_PORT", "5038" } }, 1, "", 5038 },
    };
    for (const auto& c : cases) {
        const EnvironmentSettings settings = settings_of(c.variables);
        EXPECT_EQ(settings.time_scale, c.time_scale);
        EXPECT_EQ(settings.site_url, c.site_url);
        EXPECT_EQ(settings.adb_port, c.adb_port);
    }
}

TEST(EnvironmentSettings, ApkFolderIsTheFirstThatExists)
{
    test::TempDir dir;
    const fs::path named = dir / "named";
    const fs::path program = dir / "program";
    const fs::path home = dir / "home";
    const fs::path cache = home / ".cache" / "tolvane" / "apks";
    fs::create_directories(cache);
    const Variables all { { "TOLVANE_APK_DIR", named.string() }, { "HOME", home.string() } };

    EXPECT_EQ(settings_of(all, program).apk_folder, cache); // neither the named nor the program's
    fs::create_directories(program / "apks");
    EXPECT_EQ(settings_of(all, program).apk_folder, program / "apks");
    fs::create_directories(named);
    EXPECT_EQ(settings_of(all, program).apk_folder, named);
    EXPECT_EQ(settings_of({ { "HOME", (dir / "nobody").string() } }).apk_folder, fs::path());
}
