#include "engine/emulator_path.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(EmulatorPath, SplitsByWindowsRules)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "D:/emu/player.exe", "D:/emu", "player.exe" },
        { "D:\\Program Files\\MuMu\\emulator\\nemu\\EmulatorShell\\NemuPlayer.exe",
            "D:\\Program Files\\MuMu\\emulator\\nemu\\EmulatorShell", "NemuPlayer.exe" },
        { "D:\\player.exe", "D:\\", "player.exe" },
        { "C:player.exe", "C:", "player.exe" },
        { "player.exe", "", "player.exe" },
        { "D:/emu\\\\player.exe", "D:/emu", "player.exe" },
        { "D:/emu/", "D:/emu", "" },
        { "", "", "" },
    };
    for (const auto& [path, dir, file] : cases) {
        auto [head, tail] = split_windows_path(path);
        EXPECT_EQ(head, dir) << path;
        EXPECT_EQ(tail, file) << path;
    }
}
