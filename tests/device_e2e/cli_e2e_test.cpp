// tolvane-cli device, as an operator runs it after a WeChat update.
#include "adb_server.h"
#include "run_program.h"
#include "simulated_phone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::HasSubstr;

// tolvane-cli device ARGS... against the adb server on that port.
test::ProgramResult cli(const test::AdbServer& adb, const std::vector<std::string>& args)
{
    std::vector<std::string> words { "device" };
    words.insert(words.end(), args.begin(), args.end());
    return test::run_program(TOLVANE_CLI_PROGRAM, words, { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb.port()) });
}

TEST(DeviceCommand, FindTapTypeAndCurrentPackage)
{
    test::AdbServer adb;
    {
        auto none = cli(adb, { "info" });
        EXPECT_NE(none.status, 0);
        EXPECT_THAT(none.output, HasSubstr("错误：无法连接设备 127.0.0.1:7555"));
    }
    test::SimulatedPhone phone({ "--sdk", "28", "--time-scale", "20", "--app-start-seconds", "0" });
    const auto info = cli(adb, { "info" });
    EXPECT_THAT(info.output, HasSubstr("'sdk': 28"));
    EXPECT_THAT(info.output, HasSubstr("ADB 服务端口：" + std::to_string(adb.port())));
    EXPECT_THAT(cli(adb, { "current-package" }).output, HasSubstr("com.android.launcher3"));
    EXPECT_EQ(cli(adb, { "tap", "text=微信" }).status, 0);
    EXPECT_THAT(cli(adb, { "current-package" }).output, HasSubstr("com.tencent.mm"));
    auto tabs = cli(adb, { "find", "id=com.tencent.mm:id/icon_tv" });
    EXPECT_THAT(
        tabs.output, HasSubstr("3  android.widget.TextView  id=com.tencent.mm:id/icon_tv  text='我'  bounds=["));
    EXPECT_THAT(cli(adb, { "find", "//*[@text=\"张伟\"]" }).output, HasSubstr("text='张伟'"));
    EXPECT_EQ(cli(adb, { "tap", "text=张伟" }).status, 0);
    EXPECT_EQ(cli(adb, { "tap", "id=com.tencent.mm:id/o4q" }).status, 0);
    EXPECT_EQ(cli(adb, { "type", "价格表 😀" }).status, 0);
    EXPECT_THAT(cli(adb, { "find", "id=com.tencent.mm:id/o4q" }).output, HasSubstr("text='价格表 😀'"));
    auto missing = cli(adb, { "find", "text=没有这个元素" });
    EXPECT_NE(missing.status, 0);
    EXPECT_THAT(missing.output, HasSubstr("没有匹配的元素"));
    EXPECT_THAT(cli(adb, { "dump" }).output, HasSubstr("<android.widget.EditText"));
    EXPECT_THAT(cli(adb, { "--wait", "soon", "info" }).output, HasSubstr("--wait 需要一个不小于 0 的秒数"));
}

} // namespace
} // namespace tolvane
