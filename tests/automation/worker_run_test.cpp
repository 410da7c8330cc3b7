// A whole run through the Worker against the simulated phone in-process: the start-up
// (emulator found, device connected, gallery refreshed, WeChat opened), then cycles with
// all three services, as the demo runs it through adb.
#include "engine/run_log.h"
#include "engine/run_stats.h"
#include "engine/worker.h"
#include "phone_backend.h"
#include "recording_console.h"
#include "recording_launcher.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {
bool contains(const std::vector<std::string>& lines, const std::string& ending)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(ending); });
}
} // namespace

TEST(WorkerRun, StartUpThenCyclesServeTheAccount)
{
    test::TestClock clock;
    phonesim::Phone phone(clock);
    test::TempDir dir;
    test::RecordingConsole console;
    RunLog log(dir / "log", clock);
    test::RecordingLauncher launcher;
    test::write_workbook(
        dir / "自动回复配置.xlsx", { { "价格", "您好，价格表已更新" }, { "资料", "资料##价格表.pdf" } });
    phone.put_file("/sdcard/Download/价格表.pdf", "%PDF");
    // A newer file lists first in the picker; its name contains the one searched for.
    phone.put_file("/sdcard/Download/旧价格表.pdf", "%PDF");
    phone.add_message("李娜", "资料");
    phone.add_message("张伟", "价格");
    for (const char* name : { "客户甲", "客户乙", "客户丙" })
        phone.add_friend_request(name, "你好");
    phone.add_post("好友4", "动态4", false);
    phone.add_post("好友3", "动态3", true);
    phone.add_post("好友2", "动态2", false);
    phone.add_post("好友1", "动态1", false);

    Environment environment { clock, console, launcher, [] { return std::vector<std::string> { "MuMuPlayer.exe" }; },
        log,
        [&](const std::string& address, MessageSink&) {
            EXPECT_EQ(address, "127.0.0.1:7555");
            return std::make_unique<Device>(std::make_unique<test::PhoneBackend>(phone), clock);
        } };
    RunOptions options;
    options.workbook = dir / "自动回复配置.xlsx";
    options.max_cycles = 2;
    Worker worker({ "D:/MuMu/MuMuPlayer.exe", true, true, true }, environment, options);
    QSignalSpy finished(&worker, &Worker::finished);
    worker.start();
    ASSERT_TRUE(worker.wait_for_end(std::chrono::seconds(30)));
    ASSERT_EQ(finished.count(), 1);

    EXPECT_FALSE(worker.run_failed()) << ::testing::PrintToString(console.err_lines());
    EXPECT_TRUE(launcher.detached.empty()); // the emulator was running already
    EXPECT_TRUE(launcher.waited.empty());
    EXPECT_EQ(worker.screen_width, 720);
    EXPECT_EQ(worker.screen_height, 1280);

    auto lines = console.out_lines();
    for (const char* expected :
        { "启动模拟器", "mumu模拟器已经在运行...", "已打开相册，已刷新", "微信已启动..", "开始执行Tolvane脚本...",
            "--找到自动回复: 您好，价格表已更新", "发送文件: 价格表.pdf", "点赞+1", "已完成全部点赞..." })
        EXPECT_TRUE(contains(lines, expected)) << expected;
    auto start_time = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.find("] 启动时间:") != std::string::npos; });
    EXPECT_NE(start_time, lines.end());

    std::vector<std::string> sent;
    for (const auto& item : phone.sent())
        sent.push_back(item.chat + " " + item.kind + ":" + item.value);
    EXPECT_EQ(sent, (std::vector<std::string> { "张伟 text:您好，价格表已更新", "李娜 file:价格表.pdf" }));
    EXPECT_EQ(phone.accepted_requests().size(), 3u);
    EXPECT_EQ(phone.liked_posts(), (std::vector<std::string> { "好友1: 动态1", "好友2: 动态2" }));
    // Everything the worker wrote is in the run log too.
    EXPECT_NE(test::read_file(log.path()).find("--找到自动回复: 您好，价格表已更新"), std::string::npos);

    // The run summary counts what the phone recorded, from the run's own events.
    const RunStats stats = update_run_stats(dir / "log", dir / "stats");
    ASSERT_EQ(stats.days.size(), 1u);
    const Counts counts = stats.days.begin()->second.total();
    auto counted = [&](Counter counter) { return counts[static_cast<std::size_t>(counter)]; };
    EXPECT_EQ(counted(Counter::text_reply), 1);
    EXPECT_EQ(counted(Counter::file_reply), 1);
    EXPECT_EQ(counted(Counter::accepted), 3);
    EXPECT_EQ(counted(Counter::like), 2);
    EXPECT_EQ(counted(Counter::failed_reply), 0);
}
