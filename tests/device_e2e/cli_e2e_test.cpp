// tolvane-cli device, as an operator runs it after a WeChat update.
#include "adb_server.h"
#include "simulated_phone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tolvane {
namespace {

using testing::HasSubstr;

struct Output {
    std::string text;
    int status;
};

Output cli(const std::string& args)
{
    std::string line = std::string(TOLVANE_CLI_PROGRAM) + " device " + args + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    Output out { {}, -1 };
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.text.append(buffer, n);
    out.status = ::pclose(pipe);
    return out;
}

TEST(DeviceCommand, FindTapTypeAndCurrentPackage)
{
    test::AdbServer adb;
    ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(adb.port()).c_str(), 1);
    {
        Output none = cli("info");
        EXPECT_NE(none.status, 0);
        EXPECT_THAT(none.text, HasSubstr("错误：无法连接设备 127.0.0.1:7555"));
    }
    test::SimulatedPhone phone({ "--sdk", "28", "--time-scale", "20", "--app-start-seconds", "0" });
    EXPECT_THAT(cli("info").text, HasSubstr("'sdk': 28"));
    EXPECT_THAT(cli("current-package").text, HasSubstr("com.android.launcher3"));
    EXPECT_EQ(cli("tap text=微信").status, 0);
    EXPECT_THAT(cli("current-package").text, HasSubstr("com.tencent.mm"));
    Output tabs = cli("find id=com.tencent.mm:id/icon_tv");
    EXPECT_THAT(tabs.text, HasSubstr("3  android.widget.TextView  id=com.tencent.mm:id/icon_tv  text='我'  bounds=["));
    EXPECT_THAT(cli("find '//*[@text=\"张伟\"]'").text, HasSubstr("text='张伟'"));
    EXPECT_EQ(cli("tap text=张伟").status, 0);
    EXPECT_EQ(cli("tap id=com.tencent.mm:id/o4q").status, 0);
    EXPECT_EQ(cli("type '价格表 😀'").status, 0);
    EXPECT_THAT(cli("find id=com.tencent.mm:id/o4q").text, HasSubstr("text='价格表 😀'"));
    Output missing = cli("find text=没有这个元素");
    EXPECT_NE(missing.status, 0);
    EXPECT_THAT(missing.text, HasSubstr("没有匹配的元素"));
    EXPECT_THAT(cli("dump").text, HasSubstr("<android.widget.EditText"));
    ::unsetenv("ANDROID_ADB_SERVER_PORT");
}

} // namespace
} // namespace tolvane
