#include "app/config_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <system_error>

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
        // The system's own words: Windows says a folder of the path is missing.
#ifdef _WIN32
        const std::string words = std::system_category().message(3); // ERROR_PATH_NOT_FOUND
#else
        const std::string words = "No such file or directory";
#endif
        EXPECT_EQ(std::string(failure.what()), "文件或文件夹不存在（" + words + "）: '" + path + "'");
    }
}

// Notepad's "Unicode" is UTF-16 with a byte-order mark, in either byte order.
TEST(ConfigFile, Utf16WithByteOrderMarkIsRead)
{
    const std::u16string text = u"[General]\r\nsimulate_path = D:\\模拟器\\😀.exe\r\nadd_friend = True\r\n";
    test::TempDir dir;
    for (const bool little : { true, false }) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : text) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            bytes += little ? std::string { low, high } : std::string { high, low };
        }
        test::write_file(dir / "config.ini", bytes);
        const LoadedConfig loaded = load_config_file((dir / "config.ini").string());
        EXPECT_TRUE(loaded.read_as_utf16) << little;
        EXPECT_FALSE(loaded.read_as_gb18030) << little;
        EXPECT_EQ(loaded.values.simulate_path, "D:\\模拟器\\😀.exe") << little;
        EXPECT_TRUE(loaded.values.add_friend) << little;
    }
}

TEST(ConfigFile, WriteThatCannotHappenSaysWhy)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "folder.ini");
    test::write_file(dir / "read_only.ini", "[General]\r\n");
    std::filesystem::permissions(dir / "read_only.ini", std::filesystem::perms::owner_read);
    const std::pair<std::string, std::string> cases[] = {
        { (dir / "folder.ini").string(), "不是普通文件（是文件夹或设备），没有保存" },
        { (dir / "read_only.ini").string(), "是只读的，没有保存；请在文件属性中取消“只读”后再保存" },
    };
    for (const auto& [path, says] : cases) {
        try {
            write_config_file(path, {});
            ADD_FAILURE() << path << " written";
        } catch (const FileWriteError& failure) {
            EXPECT_EQ(std::string(failure.what()), "配置文件 " + path + " " + says);
        }
    }
    EXPECT_EQ(test::read_file(dir / "read_only.ini"), "[General]\r\n");
    std::filesystem::permissions(dir / "read_only.ini", std::filesystem::perms::owner_all);
}

// A file that cannot be saved is kept once, however often the save is tried.
TEST(ConfigFile, OneBackupPerContent)
{
    test::TempDir dir;
    const std::string path = (dir / "config.ini").string();
    test::write_file(dir / "config.ini", "[general]\r\nsimulate_path = a\r\n");
    const ConfigBackup first = back_up_config_file(path, "20260101-080000");
    EXPECT_TRUE(first.made);
    EXPECT_EQ(first.path, path + ".bak-20260101-080000");
    for (const char* stamp : { "20260101-080000", "20260101-090000", "20260102-080000" }) {
        const ConfigBackup again = back_up_config_file(path, stamp);
        EXPECT_FALSE(again.made);
        EXPECT_EQ(again.path, first.path);
    }
    test::write_file(dir / "config.ini", "[general]\r\nsimulate_path = b\r\n");
    const ConfigBackup other = back_up_config_file(path, "20260101-080000");
    EXPECT_TRUE(other.made);
    EXPECT_EQ(other.path, path + ".bak-20260101-080000-2");
    EXPECT_EQ(test::read_file(other.path), "[general]\r\nsimulate_path = b\r\n");
    EXPECT_EQ(test::read_file(first.path), "[general]\r\nsimulate_path = a\r\n");
}

#ifndef _WIN32
// A config.ini that is a link is never written through: the file it points at may be any
// file of the machine.
TEST(ConfigFile, LinkIsRefusedAndItsTargetKept)
{
    test::TempDir dir;
    test::write_file(dir / "elsewhere" / "decoy.txt", "someone else's file");
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_symlink(dir / "elsewhere" / "decoy.txt", dir / "config" / "config.ini");
    const std::string path = (dir / "config" / "config.ini").string();
    try {
        write_config_file(path, { "D:\\emu.exe", true, true, true });
        ADD_FAILURE() << "written through the link";
    } catch (const FileWriteError& failure) {
        EXPECT_EQ(std::string(failure.what()),
            "配置文件 " + path + " 是一个链接，不是普通文件；为免改写链接指向的文件，没有保存");
    }
    EXPECT_EQ(test::read_file(dir / "elsewhere" / "decoy.txt"), "someone else's file");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "config" / "config.ini"));
}
#endif
