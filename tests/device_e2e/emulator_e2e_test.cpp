// The start of a run against the simulated phone started as the emulator, from a folder
// that stands in for MuMu's (its executable and an adb.exe that runs Debian's adb), through
// the real adb server on a free port.
#include "adb_server.h"
#include "engine/emulator.h"
#include "platform/process.h"
#include "recording_sink.h"
#include "simulated_phone.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace tolvane {
namespace {

using testing::Contains;
using testing::ElementsAre;

class StartPlayerAppE2E : public testing::Test {
protected:
    void SetUp() override
    {
        SystemLauncher launcher;
#ifdef TOLVANE_PHONESIM_PROGRAM
        std::string build_dir
            = std::filesystem::path(TOLVANE_PHONESIM_PROGRAM).parent_path().parent_path().parent_path().string();
#else
        std::string build_dir = TOLVANE_BINARY_DIR;
#endif
        ASSERT_EQ(launcher.run_and_wait(TOLVANE_EMULATOR_FOLDER_SCRIPT, { folder.path().string(), build_dir }), 0);
        path = (folder / "NemuPlayer.exe").string();
    }
    void TearDown() override
    {
        try {
            test::SimulatedPhone::end_process(test::SimulatedPhone::control({ { "cmd", "ping" } })["pid"].get<long>());
        } catch (const std::exception&) {
        }
    }
    static bool running(const std::string& name)
    {
        auto names = running_process_names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    std::unique_ptr<Device> start(const std::string& exe)
    {
        return start_player_app(context, path, exe, folder.path().string(), width, height);
    }

    test::AdbServer adb;
    test::TempDir folder;
    std::string path;
    SystemClock clock { 20 };
    // The emulator and its adb.exe find our adb server through their environment, as the
    // product's own client does through its settings.
    SystemLauncher launcher { { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb.port()), "TOLVANE_TIME_SCALE=20" } };
    test::RecordingSink sink;
    EmulatorContext context { sink, clock, launcher, running_process_names,
        device_opener(clock, launcher, adb.port(), TOLVANE_TEST_APK_DIR) };
    std::optional<int> width, height;
};

TEST_F(StartPlayerAppE2E, StartsTheEmulatorAndConnects)
{
    ASSERT_FALSE(running("NemuPlayer.exe")) << "another simulated emulator is running";
    auto device = start("NemuPlayer.exe");
    EXPECT_TRUE(running("NemuPlayer.exe"));
    ASSERT_GE(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0], "启动模拟器...");
    EXPECT_EQ(sink.lines[1], "模拟器已启动");
    EXPECT_THAT(sink.lines.back(), testing::StartsWith("{'serial': '127.0.0.1:7555', 'model': 'MuMu'"));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 1280);
    EXPECT_EQ(device->implicit_wait(), std::chrono::seconds(20));
    EXPECT_TRUE(device->is_present(Selector::text("微信")));
}

TEST_F(StartPlayerAppE2E, AlreadyRunningOrNamedInAnotherCase)
{
    ASSERT_EQ(launcher.run_and_wait(path, {}), 0);
    start("NemuPlayer.exe");
    EXPECT_EQ(sink.lines.front(), "mumu模拟器已经在运行...");
    EXPECT_THAT(sink.lines, testing::Not(Contains("启动模拟器...")));

    // The same emulator, but the configured name differs in letter case: it counts as not
    // running and is started again; that second start fails unnoticed and the device answers.
    sink.lines.clear();
    auto device = start("nemuplayer.exe");
    EXPECT_THAT(std::vector<std::string>(sink.lines.begin(), sink.lines.begin() + 2),
        ElementsAre("启动模拟器...", "模拟器已启动"));
    EXPECT_TRUE(device);
}

TEST_F(StartPlayerAppE2E, ABootingDeviceIsWaitedForThroughAdbExe)
{
    // Already running, but its adb port opens only after 30 s of its time (1.5 s here).
    ASSERT_EQ(launcher.run_and_wait(path, { "--boot-seconds", "30" }), 0);
    auto device = start("NemuPlayer.exe");
    EXPECT_EQ(sink.lines.front(), "mumu模拟器已经在运行...");
    auto failures = std::count_if(sink.lines.begin(), sink.lines.end(),
        [](const std::string& l) { return l.starts_with("连接失败：") && l.ends_with("，尝试重连..."); });
    EXPECT_GE(failures, 1);
    EXPECT_THAT(sink.lines.back(), testing::StartsWith("{'serial': '127.0.0.1:7555'"));
}

TEST_F(StartPlayerAppE2E, NoAdbExeEndsTheRunAfterAFailedAttempt)
{
    test::TempDir empty;
    // Nothing answers on 7555 and nothing is started (the path names no program).
    EXPECT_THROW(start_player_app(
                     context, (empty / "missing.exe").string(), "missing.exe", empty.path().string(), width, height),
        FileError);
    // The reason names the address and what the adb server said of it.
    EXPECT_THAT(sink.lines,
        ElementsAre("启动模拟器...", "模拟器已启动",
            testing::AllOf(testing::StartsWith("连接失败："), testing::HasSubstr("127.0.0.1:7555"),
                testing::EndsWith("，尝试重连..."))));
}

} // namespace
} // namespace tolvane
