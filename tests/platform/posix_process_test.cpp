#include "platform/error.h"
#include "platform/process.h"
#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;

namespace {

bool process_listed(const std::string& name)
{
    auto names = running_process_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Copies /bin/sleep under a name of the test's choosing and starts it, so the process
// list must find it by that exact name.
std::filesystem::path copy_of_sleep(const test::TempDir& dir, const std::string& name)
{
    auto target = dir / name;
    std::filesystem::copy_file("/bin/sleep", target);
    return target;
}

} // namespace

TEST(ProcessList, FindsAProcessByItsExactLongNameOnly)
{
    test::TempDir dir;
    // Longer than the 15 characters of the kernel's short process name.
    const std::string name = "TolvaneEmulatorPlayer.exe";
    auto exe = copy_of_sleep(dir, name);
    SystemLauncher launcher;
    launcher.start_detached(exe.string(), { "5" }, dir.path().string());
    bool found = false;
    for (int i = 0; i < 100 && !found; ++i) {
        found = process_listed(name);
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(process_listed("tolvaneemulatorplayer.exe"));
    EXPECT_FALSE(process_listed("TolvaneEmulatorPl"));
}

TEST(ProcessLauncher, DetachedStartHoldsNoneOfOurStandardStreams)
{
    // A detached program outlives us; had it our output pipe, whoever reads our output to
    // its end would wait for that program too.
    test::TempDir dir;
    SystemLauncher launcher;
    launcher.start_detached("/bin/sh",
        { "-c",
            "s=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done); printf '%s\\n' \"$s\" > streams.tmp; "
            "mv streams.tmp streams.txt" },
        dir.path().string());
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = test::read_file(dir / "streams.txt");
    }
    EXPECT_EQ(text, "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(ProcessLauncher, DetachedStartRunsInTheGivenFolderWithArgumentsUntouched)
{
    test::TempDir dir;
    SystemLauncher launcher;
    // The argument holds shell characters: started directly, they are plain text.
    launcher.start_detached(
        "/bin/sh", { "-c", "pwd > out.txt; printf '%s' \"$0\" >> out.txt", "a;b&c|d" }, dir.path().string());
    std::string text;
    for (int i = 0; i < 200 && text.find("a;b&c|d") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = test::read_file(dir / "out.txt");
    }
    EXPECT_EQ(text, std::filesystem::canonical(dir.path()).string() + "\na;b&c|d");
}

TEST(ProcessLauncher, MissingProgramIsAFailure)
{
    SystemLauncher launcher;
    EXPECT_THROW(launcher.start_detached("/nonexistent/player.exe", {}, ""), FileError);
    EXPECT_THROW(launcher.run_and_wait("/nonexistent/adb.exe", { "devices" }), FileError);
}

TEST(ProcessLauncher, RunAndWaitGivesTheExitStatus)
{
    SystemLauncher launcher;
    EXPECT_EQ(launcher.run_and_wait("/bin/sh", { "-c", "exit 3" }), 3);
    EXPECT_EQ(launcher.run_and_wait("true", {}), 0);
}

TEST(ProcessLauncher, ChildrenGetTheLaunchersEnvironmentEntries)
{
    // An entry in place of one of ours (PATH stays, so the shell is found), and a new one;
    // both ways of starting.
    test::TempDir dir;
    SystemLauncher launcher({ "HOME=/tolvane/probe", "TOLVANE_PROBE=42" });
    const std::string check = "test \"$HOME\" = /tolvane/probe && test \"$TOLVANE_PROBE\" = 42 && test -n \"$PATH\"";
    EXPECT_EQ(launcher.run_and_wait("sh", { "-c", check }), 0);
    EXPECT_EQ(SystemLauncher().run_and_wait("sh", { "-c", "test -z \"$TOLVANE_PROBE\"" }), 0);
    launcher.start_detached("sh", { "-c", check + " && touch ok" }, dir.path().string());
    for (int i = 0; i < 200 && !std::filesystem::exists(dir / "ok"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir / "ok"));
}

TEST(ThreadId, DiffersBetweenThreadsAndIsTheKernelsId)
{
    auto main_id = current_thread_id();
    EXPECT_EQ(main_id, static_cast<std::uint64_t>(::getpid()));
    std::uint64_t other = 0;
    std::thread([&] { other = current_thread_id(); }).join();
    EXPECT_NE(other, main_id);
    EXPECT_NE(other, 0u);
}
