// The simulated phone as the emulator: started from the stand-in install folder on the
// fixed address 127.0.0.1:7555, found by its process name, recovered through adb.exe's
// kill-server and devices. These tests share the port, one at a time (RESOURCE_LOCK).
#include "control_client.h"
#include "test_net.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace phonesim::test;

namespace {

class AsEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::path(::testing::TempDir()) / ("phonesim_emulator_" + std::to_string(::getpid()));
        const ProgramResult made = run_program({ std::string(PHONESIM_SOURCE_DIR) + "/scripts/emulator-folder",
            folder_.string(), std::filesystem::path(PHONESIM_EXE).parent_path().parent_path().parent_path().string() });
        ASSERT_EQ(made.status, 0) << made.output;
        adb_port_ = free_port();
    }
    void TearDown() override
    {
        adb({ "kill-server" });
        try {
            const long pid = phonesim::control(7556, { { "cmd", "ping" } })["pid"];
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            for (int i = 0; i < 50 && running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } catch (const std::exception&) {
        }
        std::filesystem::remove_all(folder_);
    }
    ProgramResult adb(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv { (folder_ / "adb.exe").string() };
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, { "ANDROID_ADB_SERVER_PORT=" + std::to_string(adb_port_) });
    }
    static bool running()
    {
        const auto names = tolvane::running_process_names();
        return std::find(names.begin(), names.end(), "NemuPlayer.exe") != names.end();
    }
    std::filesystem::path folder_;
    int adb_port_ = 0;
};

} // namespace

TEST_F(AsEmulator, StartsDetachedUnderItsNameAndAnswersOn7555ThroughAdbExe)
{
    ASSERT_FALSE(running()) << "another simulated emulator is running";
    const ProgramResult started = run_program({ (folder_ / "NemuPlayer.exe").string() }, {}, 10);
    ASSERT_EQ(started.status, 0) << started.output;
    EXPECT_TRUE(running());
    const ProgramResult again = run_program({ (folder_ / "NemuPlayer.exe").string() }, {}, 10);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("127.0.0.1:7555"), std::string::npos) << again.output;

    EXPECT_NE(adb({ "connect", "127.0.0.1:7555" }).output.find("connected to 127.0.0.1:7555"), std::string::npos);
    EXPECT_NE(adb({ "devices" }).output.find("127.0.0.1:7555\tdevice"), std::string::npos);
    adb({ "kill-server" });
    EXPECT_EQ(adb({ "devices" }).output.find("127.0.0.1:7555"), std::string::npos);
    EXPECT_NE(adb({ "connect", "127.0.0.1:7555" }).output.find("connected to"), std::string::npos);
}

TEST_F(AsEmulator, ADeviceThatDropsEveryConnectionFailsTheConnectUntilItAnswersAgain)
{
    ASSERT_EQ(run_program({ (folder_ / "NemuPlayer.exe").string() }, {}, 10).status, 0);
    // adb retries a dropped TCP device about twice a second while connect waits 10 s.
    ASSERT_TRUE(
        phonesim::control(7556, { { "cmd", "fault" }, { "name", "refuse_connections" }, { "value", 1000 } })["ok"]);
    const ProgramResult first = adb({ "connect", "127.0.0.1:7555" });
    EXPECT_NE(first.output.find("failed to connect to 127.0.0.1:7555"), std::string::npos) << first.output;
    ASSERT_TRUE(
        phonesim::control(7556, { { "cmd", "fault" }, { "name", "refuse_connections" }, { "value", 0 } })["ok"]);
    // The product's recovery: kill-server, devices, connect again.
    adb({ "kill-server" });
    adb({ "devices" });
    EXPECT_NE(adb({ "connect", "127.0.0.1:7555" }).output.find("connected to"), std::string::npos);
}

TEST_F(AsEmulator, WhileBootingThePortRefusesConnections)
{
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program({ (folder_ / "NemuPlayer.exe").string(), "--boot-seconds", "3" }, {}, 10).status, 0);
    const ProgramResult early = adb({ "connect", "127.0.0.1:7555" });
    EXPECT_NE(early.output.find("Connection refused"), std::string::npos) << early.output;
    // Connects as the product retries: the boot's three seconds run from the program's own
    // start, which a loaded machine may delay.
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = adb({ "connect", "127.0.0.1:7555" }).output.find("connected to") != std::string::npos;
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(connected);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900))
        << "it answered before booting";
    EXPECT_EQ(adb({ "-s", "127.0.0.1:7555", "shell", "getprop", "sys.boot_completed" }).output, "1\r\n");
}
