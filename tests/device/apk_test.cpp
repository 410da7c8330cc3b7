// What the device layer reads from APKs and which it chooses for a device: the binary
// manifest (as aapt and aapt2 write it, names stripped or not, cut short), the server's
// pair and Appium Settings by SDK level.
#include "apk_builder.h"
#include "device/apk_choice.h"
#include "device/apk_manifest.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::ManifestFields;

TEST(ApkManifest, ReadsPackageVersionAndMinSdk)
{
    for (bool utf8 : { false, true }) {
        for (bool stripped : { false, true }) {
            ManifestFields fields { "io.appium.settings", "6.0.8", 21, utf8, stripped };
            auto manifest = parse_binary_manifest(test::binary_manifest(fields));
            ASSERT_TRUE(manifest) << utf8 << stripped;
            EXPECT_EQ(manifest->package, "io.appium.settings");
            EXPECT_EQ(manifest->version_name, "6.0.8");
            EXPECT_EQ(manifest->min_sdk, 21);
        }
    }
}

TEST(ApkManifest, AnythingElseIsNoManifest)
{
    const std::string whole = test::binary_manifest({});
    // Cut anywhere: never a manifest with a made-up minimum.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(parse_binary_manifest(whole.substr(0, length))) << length;
    EXPECT_FALSE(parse_binary_manifest("<?xml version=\"1.0\"?><manifest package=\"x\"/>"));
    EXPECT_FALSE(parse_binary_manifest(std::string(64, '\xff')));
}

TEST(ApkManifest, ReadFromTheApk)
{
    test::TempDir dir;
    test::write_apk(dir / "settings_apk-debug.apk", { "io.appium.settings", "8.0.10", 26 });
    auto manifest = read_apk_manifest((dir / "settings_apk-debug.apk").string());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->min_sdk, 26);
    test::write_file(dir / "not.apk", "PK but not really");
    EXPECT_FALSE(read_apk_manifest((dir / "not.apk").string()));
    EXPECT_FALSE(read_apk_manifest((dir / "missing.apk").string()));
}

TEST(ServerApks, ChoosesThePairThatFitsTheSdkLevel)
{
    const std::vector<ServerApks> available = { { "8.1.2", "a", "b" }, { "8.0.0", "c", "d" }, { "10.6.6", "e", "f" },
        { "9.0.0", "g", "h" }, { "10.x", "i", "j" } };
    const struct {
        int sdk;
        const char* version;
    } cases[] = { { 21, "8.1.2" }, { 23, "8.1.2" }, { 25, "8.1.2" }, { 26, "10.6.6" }, { 34, "10.6.6" } };
    for (const auto& c : cases)
        EXPECT_EQ(choose_server_apks(available, c.sdk)->version, c.version) << c.sdk;
    EXPECT_FALSE(choose_server_apks({ { "10.6.6", "e", "f" } }, 23));
    EXPECT_FALSE(choose_server_apks({}, 28));
}

TEST(ServerApks, FoundOnlyAsWholePairs)
{
    test::TempDir root;
    for (const char* version : { "8.1.2", "10.6.6" }) {
        test::write_file(root / version / (std::string("appium-uiautomator2-server-v") + version + ".apk"), "apk");
        test::write_file(root / version / "appium-uiautomator2-server-debug-androidTest.apk", "apk");
    }
    test::write_file(root / "11.0.0" / "appium-uiautomator2-server-v11.0.0.apk", "no test apk beside it");
    auto pair = choose_server_apks(find_server_apks(root.path().string()), 28);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->server_apk, (root / "10.6.6" / "appium-uiautomator2-server-v10.6.6.apk").string());
    EXPECT_TRUE(find_server_apks((root / "missing").string()).empty());
    EXPECT_TRUE(find_server_apks("").empty());
}

TEST(SettingsApk, ChosenByTheManifestsMinimumSdk)
{
    test::TempDir root;
    // Wherever the set-up puts them below the folder, whatever their folder is called.
    test::write_apk(root / "settings" / "6.0.8" / "settings_apk-debug.apk", { "io.appium.settings", "6.0.8", 21 });
    test::write_apk(root / "io.appium.settings-8.0.10.apk", { "io.appium.settings", "8.0.10", 26 });
    test::write_apk(root / "other-settings.apk", { "com.example.settings", "99.0", 1 });
    test::write_file(root / "10.6.6" / "appium-uiautomator2-server-v10.6.6.apk", "not read");
    auto found = find_settings_apks(root.path().string());
    ASSERT_EQ(found.size(), 2u);
    const struct {
        int sdk;
        const char* version;
    } cases[] = { { 21, "6.0.8" }, { 23, "6.0.8" }, { 25, "6.0.8" }, { 26, "8.0.10" }, { 33, "8.0.10" } };
    for (const auto& c : cases)
        EXPECT_EQ(choose_settings_apk(found, c.sdk)->version, c.version) << c.sdk;
    EXPECT_FALSE(choose_settings_apk(found, 19));
    EXPECT_TRUE(find_settings_apks("").empty());
}

} // namespace
} // namespace tolvane
