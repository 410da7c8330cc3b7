#include "app/config_file.h"
#include "platform/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(ConfigFile, WrittenBytesAreExact)
{
    EXPECT_EQ(config_file_text({}),
        "[General]\r\nsimulate_path = \r\nadd_friend = False\r\nauto_reply = False\r\nsend_heart = False\r\n\r\n");
    ConfigValues values { "D:\\emu;x\\MuMuPlayer.exe", true, false, true };
    EXPECT_EQ(config_file_text(values),
        "[General]\r\nsimulate_path = D:\\emu;x\\MuMuPlayer.exe\r\nadd_friend = "
        "True\r\nauto_reply = False\r\nsend_heart = True\r\n\r\n");
}

TEST(ConfigFile, TruthRule)
{
    const std::pair<const char*, bool> cases[] = {
        { "True", true },
        { "TRUE", true },
        { " true ", true },
        { "tRuE", true },
        { "1", false },
        { "yes", false },
        { "on", false },
        { "", false },
        { "truex", false },
        { "t rue", false },
        { "False", false },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(config_truth(value), expected) << value;
}

TEST(ConfigFile, SaveAndReloadKeepsValuesUnchanged)
{
    test::TempDir dir;
    const std::string path = (dir / "config.ini").string();
    const std::string paths[]
        = { "D:\\emu;x\\MuMuPlayer.exe", "D:/emu #1/播放器.exe", "C:\\" + std::string(300, 'a') + "\\MuMu.exe", "" };
    for (const auto& p : paths) {
        ConfigValues values { p, true, true, false };
        write_config_file(path, values);
        ConfigValues back = read_config_file(path);
        EXPECT_EQ(back.simulate_path, p);
        EXPECT_TRUE(back.add_friend);
        EXPECT_TRUE(back.auto_reply);
        EXPECT_FALSE(back.send_heart);
    }
}

TEST(ConfigFile, MissingKeysAndFilesAndSections)
{
    test::TempDir dir;
    test::write_file(dir / "a.ini", "[General]\nADD_FRIEND = TRUE\nsend_heart = yes\n");
    ConfigValues values = read_config_file((dir / "a.ini").string());
    EXPECT_TRUE(values.add_friend);
    EXPECT_FALSE(values.auto_reply);
    EXPECT_FALSE(values.send_heart);
    EXPECT_EQ(values.simulate_path, "");

    // A missing file reads as empty, which has no [General] section.
    EXPECT_THROW(read_config_file((dir / "missing.ini").string()), FormatError);
    test::write_file(dir / "lower.ini", "[general]\nadd_friend = True\n");
    EXPECT_THROW(read_config_file((dir / "lower.ini").string()), FormatError);
}

TEST(ConfigFile, WriteIntoMissingFolderNamesTheSystemErrorAndPath)
{
    test::TempDir dir;
    const std::string path = (dir / "config" / "config.ini").string();
    try {
        write_config_file(path, {});
        FAIL() << "no failure";
    } catch (const FileError& failure) {
        EXPECT_EQ(std::string(failure.what()), "文件或文件夹不存在（No such file or directory）: '" + path + "'");
    }
}
