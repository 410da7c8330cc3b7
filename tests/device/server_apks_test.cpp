// Which of the automation server's APKs fit a device, and what a device says it has.
#include "device/uiautomator2_backend.h"
#include "platform/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ServerApks, ChoosesThePairThatFitsTheSdkLevel)
{
    test::TempDir root;
    for (const char* version : { "8.1.2", "8.0.0", "10.6.6", "9.0.0" }) {
        test::write_file(root / version / (std::string("appium-uiautomator2-server-v") + version + ".apk"), "apk");
        test::write_file(root / version / "appium-uiautomator2-server-debug-androidTest.apk", "apk");
    }
    test::write_file(root / "11.0.0" / "appium-uiautomator2-server-v11.0.0.apk", "no test apk beside it");
    EXPECT_EQ(choose_apks(root.path().string(), 23).version, "8.1.2");
    EXPECT_EQ(choose_apks(root.path().string(), 25).version, "8.1.2");
    EXPECT_EQ(choose_apks(root.path().string(), 26).version, "10.6.6");
    EXPECT_EQ(choose_apks(root.path().string(), 28).server_apk,
        (root / "10.6.6" / "appium-uiautomator2-server-v10.6.6.apk").string());
    EXPECT_THROW(choose_apks((root / "missing").string(), 28), DeviceError);
    EXPECT_THROW(choose_apks("", 23), DeviceError);
}

TEST(ServerApks, InstalledVersion)
{
    EXPECT_EQ(
        parse_version_name("    versionCode=1 minSdk=21 targetSdk=28\n    versionName=10.6.6\n    splits=[base]\n"),
        "10.6.6");
    EXPECT_EQ(parse_version_name("Unable to find package: io.appium.uiautomator2.server\n"), "");
}

} // namespace
} // namespace tolvane
