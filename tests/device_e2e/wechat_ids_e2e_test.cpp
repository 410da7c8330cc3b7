// Element ids after a WeChat update, against the simulated phone: tolvane-cli device check
// names an id that no longer shows, and an override in the operator's file makes the
// auto-reply pass answer again after an id was renamed.
#include "adb_server.h"
#include "device/open_device.h"
#include "engine/device_lock.h"
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/wechat_ids.h"
#include "platform/files.h"
#include "recording_sink.h"
#include "run_program.h"
#include "simulated_phone.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::HasSubstr;
using testing::Not;

nlohmann::json control(const nlohmann::json& request)
{
    return test::SimulatedPhone::control(request);
}

TEST(WeChatIdsOnThePhone, DeviceCheckNamesAHiddenId)
{
    test::AdbServer adb;
    test::SimulatedPhone phone({ "--sdk", "28", "--time-scale", "20", "--app-start-seconds", "0" });
    ASSERT_TRUE(control({ { "cmd", "fault" }, { "name", "hide_id" }, { "value", "g_9" } })["ok"]);
    const auto check = test::run_program(TOLVANE_CLI_PROGRAM, { "device", "check" },
        { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb.port()), "TOLVANE_TIME_SCALE=20" },
        std::chrono::seconds(120));
    EXPECT_NE(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("通讯录  new_friends_entry  缺少"));
    EXPECT_THAT(check.output, HasSubstr("首页  home_marker  找到"));
    EXPECT_THAT(check.output, HasSubstr("朋友圈  moments_back  找到"));
    // Behind the missing entry: the new-friends screen was not reached.
    EXPECT_THAT(check.output, HasSubstr("新的朋友  up_indicator_button  未检查"));
    // The chat screen is reached on its own way, through a chat without unread messages.
    EXPECT_THAT(check.output, HasSubstr("对话  input_field  找到"));
    EXPECT_EQ(control({ { "cmd", "sent" } })["sent"].size(), 0u);
}

// The passes' side of the tests below: the device opened through the real adb server at
// the phone's time scale, WeChat started, and a run over the shipped workbook.
struct PassesOnThePhone {
    explicit PassesOnThePhone(const test::AdbServer& adb)
    {
        OpenOptions options;
        options.adb_port = adb.port();
        options.apk_root = TOLVANE_TEST_APK_DIR;
        device = open_device("127.0.0.1:7555", clock, options);
        device->set_implicit_wait(std::chrono::seconds(20));
        device->start_app(wechat_package);
    }
    RunContext run(const WeChatScreens& screens)
    {
        return { sink, clock, 720, 1280, path_from_utf8(TOLVANE_SOURCE_DIR "/assets/config/自动回复配置.xlsx"),
            screens };
    }

    SystemClock clock { 20 };
    test::RecordingSink sink;
    std::unique_ptr<Device> device;
};

TEST(WeChatIdsOnThePhone, AnOverrideMendsARenamedId)
{
    test::AdbServer adb;
    test::SimulatedPhone phone({ "--sdk", "28", "--time-scale", "20", "--app-start-seconds", "0" });
    ASSERT_TRUE(control({ { "cmd", "fault" }, { "name", "rename_id" }, { "value", "o_u=ur_9" } })["ok"]);
    ASSERT_TRUE(control({ { "cmd", "message" }, { "chat", "张伟" }, { "text", "价格" } })["ok"]);
    PassesOnThePhone on(adb);

    // The built-in id no longer shows: the pass finds no unread chat.
    RunContext built_in = on.run(wechat_screens());
    auto_response(built_in, *on.device);
    EXPECT_EQ(control({ { "cmd", "sent" } })["sent"].size(), 0u);

    const WeChatIds ids = apply_wechat_ids(wechat_screens(), "[WeChat]\nunread_badge = ur_9\n", "wechat_ids.ini");
    ASSERT_TRUE(ids.problems.empty());
    RunContext mended = on.run(ids.screens);
    auto_response(mended, *on.device);
    const auto sent = control({ { "cmd", "sent" } })["sent"];
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    EXPECT_EQ(sent[0]["chat"], "张伟");
    EXPECT_EQ(sent[0]["kind"], "text");
}

// WeChat reworded a label the friend pass looks for: nothing is accepted until the
// operator's [Texts] section names the new text.
TEST(WeChatIdsOnThePhone, ATextOverrideMendsARewordedLabel)
{
    test::AdbServer adb;
    test::SimulatedPhone phone({ "--sdk", "23", "--time-scale", "20", "--app-start-seconds", "0" });
    ASSERT_TRUE(control({ { "cmd", "fault" }, { "name", "rename_text" }, { "value", "接受=Accept" } })["ok"]);
    ASSERT_TRUE(control({ { "cmd", "friend_request" }, { "name", "客户甲" } })["ok"]);
    PassesOnThePhone on(adb);

    RunContext built_in = on.run(wechat_screens());
    back_to_index(built_in, *on.device);
    pass_friends(built_in, *on.device);
    EXPECT_EQ(control({ { "cmd", "accepted" } })["accepted"].size(), 0u);

    const WeChatIds ids = apply_wechat_ids(wechat_screens(), "[Texts]\naccept_button = Accept\n", "wechat_ids.ini");
    ASSERT_TRUE(ids.problems.empty());
    RunContext mended = on.run(ids.screens);
    back_to_index(mended, *on.device);
    pass_friends(mended, *on.device);
    EXPECT_EQ(control({ { "cmd", "accepted" } })["accepted"], nlohmann::json::array({ "客户甲" }));
}

// The program's folder for one test: tolvane-cli finds config/ and log/ in its working folder.
class InFolder {
public:
    InFolder()
        : before_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir_.path());
    }
    ~InFolder() { std::filesystem::current_path(before_); }
    const test::TempDir& dir() const { return dir_; }

private:
    test::TempDir dir_;
    std::filesystem::path before_;
};

TEST(WeChatIdsOnThePhone, DeviceCheckFixWritesTheHeirAfterACopy)
{
    test::AdbServer adb;
    test::SimulatedPhone phone({ "--sdk", "23", "--time-scale", "20", "--app-start-seconds", "0" });
    InFolder folder;
    const std::string before = "; written by hand\n[WeChat]\nunread_badge = o_u\n";
    test::write_file(folder.dir() / "config/wechat_ids.ini", before);
    ASSERT_TRUE(control({ { "cmd", "fault" }, { "name", "rename_id" }, { "value", "o4q=o4r" } })["ok"]);
    const auto check = test::run_program(TOLVANE_CLI_PROGRAM, { "device", "check", "--fix" },
        { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb.port()), "TOLVANE_TIME_SCALE=20" },
        std::chrono::seconds(120));
    EXPECT_THAT(check.output, HasSubstr("对话  input_field  缺少"));
    EXPECT_THAT(check.output, HasSubstr("id 已变：o4q → o4r"));
    EXPECT_THAT(check.output, HasSubstr("已写入 config/wechat_ids.ini：input_field = o4r"));
    EXPECT_EQ(test::read_file(folder.dir() / "config/wechat_ids.ini"),
        "; written by hand\n[WeChat]\nunread_badge = o_u\ninput_field = o4r\n");
    bool copied = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir() / "config"))
        copied = copied
            || (entry.path().filename().string().starts_with("wechat_ids.ini.bak-")
                && test::read_file(entry.path()) == before);
    EXPECT_TRUE(copied);
    EXPECT_EQ(control({ { "cmd", "sent" } })["sent"].size(), 0u);
}

TEST(WeChatIdsOnThePhone, DeviceCheckRefusesADeviceThatARunDrives)
{
    InFolder folder;
    // The lock a run holds on its device.
    const FileLock::Attempt run = take_device_lock("127.0.0.1:7555");
    ASSERT_TRUE(run.lock);
    const auto check = test::run_program(TOLVANE_CLI_PROGRAM, { "device", "check" }, {}, std::chrono::seconds(30));
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.output, HasSubstr("设备 127.0.0.1:7555 正在执行自动服务，检查会打断它"));
}

} // namespace
} // namespace tolvane
