// The Windows side of the platform layer, run under wine: process list, detached start,
// run and wait, the program's relaunch of itself, thread ids, file times and deletion.
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/process.h"
#include "run_program.h"
#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include <windows.h>

using namespace tolvane;

namespace {

std::filesystem::path utf8_path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The helper program sits beside the test program.
std::filesystem::path child_program()
{
    return utf8_path(own_executable_path()).parent_path() / "platform_child.exe";
}

bool process_listed(const std::string& name)
{
    auto names = running_process_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <typename Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace

TEST(WindowsProcessList, FindsAStartedProcessByItsExactNameOnlyAndTaskkillEndsIt)
{
    test::TempDir dir;
    const std::string name = "TolvaneEmulatorPlayer.exe";
    std::filesystem::copy_file(child_program(), dir / name);
    SystemLauncher launcher;
    launcher.start_detached(utf8(dir / name), { "sleep", "60000" }, utf8(dir.path()));
    EXPECT_TRUE(eventually([&] { return process_listed(name); }));
    EXPECT_FALSE(process_listed("tolvaneemulatorplayer.exe"));
    EXPECT_FALSE(process_listed("TOLVANEEMULATORPLAYER.EXE"));
    EXPECT_FALSE(process_listed("TolvaneEmulatorPlayer"));

    force_end_processes(launcher, name);
    EXPECT_TRUE(eventually([&] { return !process_listed(name); }));
}

TEST(WindowsProcessLauncher, DetachedStartRunsInTheFolderWithEveryArgumentUntouched)
{
    test::TempDir dir;
    const auto folder = dir / "模拟器 folder";
    std::filesystem::create_directory(folder);
    const auto record = folder / "out.txt";
    // Blanks, quotes, trailing backslashes, an empty argument, Chinese, and what cmd.exe
    // would read as operators or variables: started directly, all of it arrives as it is.
    const std::vector<std::string> args { "a b", "say \"hi\"", "C:\\Program Files\\MuMu\\", "", "中文 参数",
        "a;b&c|d %PATH% ^x" };
    std::vector<std::string> call { "record", utf8(record) };
    call.insert(call.end(), args.begin(), args.end());
    SystemLauncher().start_detached(utf8(child_program()), call, utf8(folder));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record); }));
    std::string expected = utf8(folder) + "\n" + utf8(child_program()) + "\n";
    for (const auto& a : args)
        expected += "[" + a + "]\n";
    EXPECT_EQ(test::read_file(record), expected);
}

TEST(WindowsProcessLauncher, TheProgramRelaunchesItselfWithItsArguments)
{
    test::TempDir dir;
    const auto record = dir / "relaunched.txt";
    SystemLauncher launcher;
    EXPECT_EQ(launcher.run_and_wait(utf8(child_program()), { "relaunch", utf8(record), "--tab", "运行 日志" }), 0);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record); }));
    const std::string text = test::read_file(record);
    EXPECT_NE(text.find("\n" + utf8(child_program()) + "\n[--tab]\n[运行 日志]\n"), std::string::npos) << text;
}

TEST(WindowsProcessLauncher, RunAndWaitGivesTheExitStatusAndMissingProgramsFail)
{
    SystemLauncher launcher;
    EXPECT_EQ(launcher.run_and_wait(utf8(child_program()), { "exit", "3" }), 3);
    EXPECT_EQ(launcher.run_and_wait(utf8(child_program()), { "exit", "0" }), 0);
    try {
        launcher.start_detached("C:\\nonexistent\\NemuPlayer.exe", {}, "");
        FAIL() << "no failure";
    } catch (const FileError& failure) {
        EXPECT_NE(
            std::string(failure.what()).find("无法启动程序 C:\\nonexistent\\NemuPlayer.exe："), std::string::npos);
    }
    EXPECT_THROW(launcher.run_and_wait("C:\\nonexistent\\adb.exe", { "devices" }), FileError);
}

TEST(WindowsThreadId, IsTheSystemsThreadIdAndDiffersBetweenThreads)
{
    const auto main_id = current_thread_id();
    EXPECT_EQ(main_id, GetCurrentThreadId());
    std::uint64_t other = 0;
    std::thread([&] { other = current_thread_id(); }).join();
    EXPECT_NE(other, main_id);
    EXPECT_NE(other, 0u);
}

TEST(WindowsFiles, CreationTimeAndDeletionWithTheSystemsMessage)
{
    test::TempDir dir;
    const auto file = dir / "debug_2026-12-16_10-00-00.log";
    test::write_file(file, "x");
    const auto created = file_creation_time(file);
    ASSERT_TRUE(created.has_value());
    EXPECT_LT(std::chrono::abs(*created - std::chrono::system_clock::now()), std::chrono::minutes(5));
    EXPECT_FALSE(file_creation_time(dir / "missing.log").has_value());

    delete_file(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    try {
        delete_file(dir / "missing.log");
        FAIL() << "no failure";
    } catch (const FileError& failure) {
        EXPECT_NE(std::string(failure.what()).find("missing.log'"), std::string::npos);
    }
}

// The tests' own way of running a program (tests/support), as the tests of tolvane-cli use
// it under wine.
TEST(WindowsRunProgram, OutputStatusAndTimeOut)
{
    const std::string child = utf8(child_program());
    test::ProgramResult said = test::run_program(child, { "say", "价格表 😀", "a \"quoted\" word" });
    EXPECT_EQ(said.status, 0);
    EXPECT_NE(said.output.find("价格表 😀"), std::string::npos) << said.output;
    EXPECT_NE(said.output.find("a \"quoted\" word"), std::string::npos) << said.output;
    EXPECT_EQ(test::run_program(child, { "exit", "7" }).status, 7);
    EXPECT_EQ(test::run_program(child, { "sleep", "30000" }, {}, std::chrono::seconds(1)).status, -1);
    EXPECT_EQ(test::run_program(utf8(child_program().parent_path() / "missing.exe"), {}).status, -1);
}
