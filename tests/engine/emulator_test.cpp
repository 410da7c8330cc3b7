// The start of a run on the device side, against a scripted launcher, process list and
// device opener on the test clock.
#include "engine/emulator.h"
#include "recording_sink.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::TestClock;
using testing::ElementsAre;

using test::RecordingSink;

struct RecordingLauncher final : ProcessLauncher {
    TestClock& clock;
    std::vector<std::string> calls; // "detached PROGRAM [DIR]" / "run PROGRAM ARG @t"
    bool adb_missing = false;
    explicit RecordingLauncher(TestClock& c)
        : clock(c)
    {
    }
    void start_detached(
        const std::string& program, const std::vector<std::string>& args, const std::string& dir) override
    {
        calls.push_back("detached " + program + " args=" + std::to_string(args.size()) + " dir=" + dir);
        if (program.empty())
            throw FileError("无法启动程序");
    }
    int run_and_wait(const std::string& program, const std::vector<std::string>& args) override
    {
        if (adb_missing)
            throw FileError("无法启动程序 " + program + "：No such file or directory");
        auto t = std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now().time_since_epoch()).count();
        std::string call = "run " + program;
        for (const auto& arg : args)
            call += " " + arg;
        calls.push_back(call + " @" + std::to_string(t));
        return 0;
    }
};

// A device that answers with a gallery whose menu holds the refresh entry (or not).
struct GalleryBackend final : DeviceBackend {
    bool with_menu = true;
    std::vector<std::string> actions;
    std::string name() const override { return "gallery"; }
    std::string dump_hierarchy() override
    {
        std::string menu
            = R"(<node class="android.widget.ImageButton" content-desc="更多选项" bounds="[640,40][720,120]"/>)"
              R"(<node class="android.widget.ListView" bounds="[400,50][720,400]">)"
              R"(<node class="android.widget.LinearLayout" bounds="[400,50][720,130]"/><node class="android.widget.LinearLayout" bounds="[400,130][720,210]"/>)"
              R"(<node class="android.widget.LinearLayout" bounds="[400,210][720,290]"><node class="android.widget.LinearLayout" bounds="[400,210][720,290]">)"
              R"(<node class="android.widget.RelativeLayout" text="刷新" bounds="[410,220][710,280]"/></node></node></node>)";
        return "<hierarchy rotation=\"0\">" + std::string(with_menu ? menu : "") + "</hierarchy>";
    }
    void tap(int x, int y) override { actions.push_back("tap " + std::to_string(x) + "," + std::to_string(y)); }
    void swipe(int, int, int, int, std::chrono::milliseconds) override { }
    void type_text(const std::string&) override { }
    void press_key(int keycode) override { actions.push_back("key " + std::to_string(keycode)); }
    std::optional<std::string> current_package() override { return std::nullopt; }
    void start_app(const std::string& package) override { actions.push_back("start " + package); }
    ScreenSize screen_size() override { return { 720, 1280 }; }
    Record device_info() override { return { { "model", "MuMu" }, { "sdk", 23 } }; }
};

struct Harness {
    TestClock clock;
    RecordingSink sink;
    RecordingLauncher launcher { clock };
    std::vector<std::string> processes { "init", "MuMuPlayer.exe" };
    int failing_attempts = 0;
    int attempts = 0;
    std::vector<std::string> addresses;
    std::vector<std::string> reasons; // of the failing attempts in turn; "device offline" when none left
    std::string found_at; // the address the opened device answers at
    EmulatorContext context { sink, clock, launcher, [this] { return processes; },
        [this](const std::string& address, MessageSink&) -> std::unique_ptr<Device> {
            addresses.push_back(address);
            if (++attempts <= failing_attempts) {
                std::size_t i = static_cast<std::size_t>(attempts - 1);
                throw DeviceError(i < reasons.size() ? reasons[i] : "device offline");
            }
            return std::make_unique<Device>(
                std::make_unique<GalleryBackend>(), clock, DeviceOptions {}, found_at.empty() ? address : found_at);
        },
        15037 };
    std::optional<int> width;
    std::optional<int> height;

    std::unique_ptr<Device> start(const std::string& path, const std::string& exe, const std::string& dir)
    {
        return start_player_app(context, path, exe, dir, width, height);
    }
};

const std::string device_record = "{'model': 'MuMu', 'sdk': 23}";

TEST(StartPlayerApp, AlreadyRunningLaunchesNothingAndStillPauses)
{
    Harness h;
    auto device = h.start(
        "D:/MuMu/emulator/nemu/EmulatorShell/MuMuPlayer.exe", "MuMuPlayer.exe", "D:/MuMu/emulator/nemu/EmulatorShell");
    EXPECT_THAT(h.sink.lines, ElementsAre("mumu模拟器已经在运行...", device_record));
    EXPECT_TRUE(h.launcher.calls.empty());
    EXPECT_THAT(h.clock.pause_seconds(), ElementsAre(10.0));
    EXPECT_THAT(h.addresses, ElementsAre("127.0.0.1:7555"));
    EXPECT_EQ(h.width, 720);
    EXPECT_EQ(h.height, 1280);
    EXPECT_EQ(device->implicit_wait(), std::chrono::seconds(20));
}

TEST(StartPlayerApp, LaunchesDirectlyWhenTheNameDiffersEvenInLetterCaseOnly)
{
    Harness h;
    h.processes = { "mumuplayer.exe" };
    // A path with the characters a command interpreter would act on, handed over as it is.
    const std::string path = "D:/Program Files/MuMu & Co/MuMuPlayer.exe";
    h.start(path, "MuMuPlayer.exe", "D:/Program Files/MuMu & Co");
    EXPECT_THAT(h.sink.lines, ElementsAre("启动模拟器...", "模拟器已启动", device_record));
    EXPECT_THAT(h.launcher.calls, ElementsAre("detached " + path + " args=0 dir="));
    EXPECT_THAT(h.clock.pause_seconds(), ElementsAre(10.0));
}

TEST(StartPlayerApp, EmptyPathStartsNothingAndUsesTheBareAdbName)
{
    Harness h;
    h.processes = { "init", "" };
    h.failing_attempts = 1;
    h.start("", "", "");
    EXPECT_THAT(h.sink.lines,
        ElementsAre("启动模拟器...", "模拟器已启动", "连接失败：device offline，尝试重连...", device_record));
    EXPECT_THAT(h.launcher.calls,
        ElementsAre(
            "detached  args=0 dir=", "run adb.exe -P 15037 kill-server @10", "run adb.exe -P 15037 devices @12"));
}

TEST(StartPlayerApp, DeviceBootingRecoversThroughAdbUntilItAnswers)
{
    Harness h;
    h.failing_attempts = 3;
    auto device = h.start("C:\\MuMu\\MuMuPlayer.exe", "MuMuPlayer.exe", "C:\\MuMu");
    // The same reason three times is said once.
    EXPECT_THAT(
        h.sink.lines, ElementsAre("mumu模拟器已经在运行...", "连接失败：device offline，尝试重连...", device_record));
    EXPECT_THAT(h.launcher.calls,
        ElementsAre("run C:\\MuMu\\adb.exe -P 15037 kill-server @10", "run C:\\MuMu\\adb.exe -P 15037 devices @12",
            "run C:\\MuMu\\adb.exe -P 15037 kill-server @12", "run C:\\MuMu\\adb.exe -P 15037 devices @14",
            "run C:\\MuMu\\adb.exe -P 15037 kill-server @14", "run C:\\MuMu\\adb.exe -P 15037 devices @16"));
    EXPECT_THAT(h.clock.pause_seconds(), ElementsAre(10.0, 2.0, 2.0, 2.0));
    EXPECT_EQ(h.attempts, 4);
    EXPECT_TRUE(device);
}

TEST(StartPlayerApp, MissingAdbEndsTheRunAfterTheFirstFailedAttempt)
{
    Harness h;
    h.failing_attempts = 1;
    h.launcher.adb_missing = true;
    EXPECT_THROW(h.start("D:/emu/MuMuPlayer.exe", "MuMuPlayer.exe", "D:/emu"), FileError);
    EXPECT_THAT(h.sink.lines, ElementsAre("mumu模拟器已经在运行...", "连接失败：device offline，尝试重连..."));
    EXPECT_FALSE(h.width);
}

TEST(StartPlayerApp, EachReasonOnceThenTheLikelyCausesAfterTenMinutes)
{
    Harness h;
    // 10 minutes of failures at 2 s an attempt, the reasons alternating, then the device.
    h.failing_attempts = 400;
    for (int i = 0; i < h.failing_attempts; ++i)
        h.reasons.push_back(i % 2 ? "无法连接设备 127.0.0.1:7555：Connection refused" : "未找到设备 127.0.0.1:7555");
    h.found_at = "127.0.0.1:16384";
    h.start("D:/MuMu/MuMuPlayer.exe", "MuMuPlayer.exe", "D:/MuMu");
    const std::string hint = "已连续 10 分钟无法连接模拟器，请检查：模拟器路径是否正确（D:/MuMu/MuMuPlayer.exe）；"
                             "模拟器目录中是否有 adb.exe（D:/MuMu/adb.exe）；模拟器是否已开启 ADB 调试端口（MuMu 为 "
                             "127.0.0.1:7555，MuMu 12 为 127.0.0.1:16384）。";
    EXPECT_THAT(h.sink.lines,
        ElementsAre("mumu模拟器已经在运行...", "连接失败：未找到设备 127.0.0.1:7555，尝试重连...",
            "连接失败：无法连接设备 127.0.0.1:7555：Connection refused，尝试重连...", hint,
            "模拟器地址 127.0.0.1:7555 无响应，使用 127.0.0.1:16384", device_record));
    EXPECT_EQ(h.sink.pane, std::vector<std::string> { hint });
    EXPECT_EQ(h.attempts, 401);
}

TEST(RefreshPicture, TapsMenuAndRefreshEntryThenHome)
{
    TestClock clock;
    RecordingSink sink;
    auto backend = std::make_unique<GalleryBackend>();
    auto* gallery = backend.get();
    Device device(std::move(backend), clock);
    device.set_implicit_wait(std::chrono::seconds(20));
    refresh_picture(sink, device, wechat_screens());
    EXPECT_THAT(gallery->actions, ElementsAre("start com.android.gallery3d", "tap 680,80", "tap 560,250", "key 3"));
    EXPECT_THAT(sink.printed, ElementsAre("已打开相册，已刷新"));
    EXPECT_TRUE(sink.lines.empty());
}

TEST(RefreshPicture, GalleryWithoutMenuCostsTheWaitAndGoesOn)
{
    TestClock clock;
    RecordingSink sink;
    auto backend = std::make_unique<GalleryBackend>();
    backend->with_menu = false;
    auto* gallery = backend.get();
    Device device(std::move(backend), clock);
    device.set_implicit_wait(std::chrono::seconds(20));
    refresh_picture(sink, device, wechat_screens());
    EXPECT_THAT(gallery->actions, ElementsAre("start com.android.gallery3d", "key 3"));
    ASSERT_EQ(sink.printed.size(), 1u);
    EXPECT_THAT(sink.printed[0], testing::HasSubstr("更多选项"));
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(clock.steady_now().time_since_epoch()).count(), 20.0);
}

} // namespace
} // namespace tolvane
