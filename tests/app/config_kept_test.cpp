// The operator's configuration is never lost: a file in Notepad's Chinese "ANSI" is read,
// a file that does not load is copied before a save replaces it, and a folder or an
// unreadable file is said to be one.
#include "app/config_file.h"
#include "app_harness.h"
#include "ui/configurator_view.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCodec>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvane {
namespace {

using test::AppHarness;

std::vector<std::filesystem::path> backups_of(const AppHarness& app)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(app.dir / "config")) {
        if (entry.path().filename().string().rfind("config.ini.bak-", 0) == 0)
            found.push_back(entry.path());
    }
    return found;
}

TEST(ConfigKept, GbkFileWithAChinesePathIsReadAndSavedBackAsUtf8)
{
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("[General]\r\nsimulate_path = D:\\模拟器\\MuMuPlayer.exe\r\nadd_friend = True\r\n"));
    AppHarness app;
    test::write_file(app.dir / "config" / "config.ini", gbk.toStdString());
    app.start_up();
    EXPECT_EQ(app.widget<QLineEdit>("simulate_path_edit")->text(), QStringLiteral("D:\\模拟器\\MuMuPlayer.exe"));
    EXPECT_TRUE(app.widget<QCheckBox>("add_friend_checkbox")->isChecked());
    EXPECT_TRUE(app.pane_text().contains(QStringLiteral("不是 UTF-8 编码，已按 GB18030")))
        << app.pane_text().toStdString();

    app.click("save_button");
    EXPECT_EQ(app.config_bytes(),
        "[General]\r\nsimulate_path = D:\\模拟器\\MuMuPlayer.exe\r\nadd_friend = True\r\nauto_reply = False\r\n"
        "send_heart = False\r\n\r\n");
    // The file as the operator wrote it stays beside it.
    const auto kept = backups_of(app);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::read_file(kept[0]), gbk.toStdString());
}

TEST(ConfigKept, FileThatFailsToLoadIsCopiedBeforeTheFirstSave)
{
    const std::pair<const char*, std::string> cases[] = {
        { "lower-case section", "[general]\r\nsimulate_path = D:\\emu\\player.exe\r\n" },
        { "key twice", "[General]\r\nsimulate_path = D:\\a.exe\r\nsimulate_path = D:\\b.exe\r\n" },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        AppHarness app;
        test::write_file(app.dir / "config" / "config.ini", bytes);
        app.start_up();
        EXPECT_EQ(app.config_bytes(), bytes); // start-up writes nothing
        app.click("save_button");
        const auto kept = backups_of(app);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(test::read_file(kept[0]), bytes);
        EXPECT_TRUE(app.pane_text().contains(QStringLiteral("原配置文件已备份为 config/config.ini.bak-")
            + QString::fromStdString(kept[0].filename().string().substr(15))))
            << app.pane_text().toStdString();
        EXPECT_EQ(app.config_bytes().rfind("[General]\r\n", 0), 0u);
        // Only once: the next save finds the file in its own form.
        app.click("save_button");
        EXPECT_EQ(backups_of(app).size(), 1u);
    }
}

// A file the save cannot replace is said to be read-only (not blamed on Excel) and backed
// up once, however often the program starts and saves.
TEST(ConfigKept, ReadOnlyFileIsSaidToBeSoAndBackedUpOnce)
{
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("[General]\r\nsimulate_path = D:\\模拟器\\MuMuPlayer.exe\r\n"));
    AppHarness app;
    const auto path = app.dir / "config" / "config.ini";
    test::write_file(path, gbk.toStdString());
    std::filesystem::permissions(path,
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    for (int start = 0; start < 5; ++start) {
        app.dialogs.boxes.clear();
        app.start_up();
        app.click("save_button");
        ASSERT_EQ(app.dialogs.boxes.size(), 1u);
        EXPECT_EQ(app.dialogs.boxes[0].kind, "critical");
        EXPECT_EQ(app.dialogs.boxes[0].text,
            QStringLiteral(
                "错误提示: 配置文件 config/config.ini 是只读的，没有保存；请在文件属性中取消“只读”后再保存"));
    }
    EXPECT_FALSE(app.pane_text().contains(QStringLiteral("Excel"))) << app.pane_text().toStdString();
    EXPECT_EQ(backups_of(app).size(), 1u);
    EXPECT_EQ(app.config_bytes(), gbk.toStdString());
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(ConfigKept, Utf16FileIsReadAndSavedBackAsUtf8)
{
    const QString text
        = QStringLiteral("[General]\r\nsimulate_path = D:\\模拟器\\MuMuPlayer.exe\r\nsend_heart = True\r\n");
    std::string bytes = "\xFF\xFE";
    for (const QChar c : text)
        bytes += std::string { static_cast<char>(c.unicode() & 0xFF), static_cast<char>(c.unicode() >> 8) };
    AppHarness app;
    test::write_file(app.dir / "config" / "config.ini", bytes);
    app.start_up();
    EXPECT_EQ(app.widget<QLineEdit>("simulate_path_edit")->text(), QStringLiteral("D:\\模拟器\\MuMuPlayer.exe"));
    EXPECT_TRUE(app.widget<QCheckBox>("send_heart_checkbox")->isChecked());
    EXPECT_TRUE(app.pane_text().contains(QStringLiteral("是 UTF-16 编码（记事本的“Unicode”），已读取")))
        << app.pane_text().toStdString();
    app.click("save_button");
    EXPECT_EQ(app.config_bytes(),
        "[General]\r\nsimulate_path = D:\\模拟器\\MuMuPlayer.exe\r\nadd_friend = False\r\nauto_reply = False\r\n"
        "send_heart = True\r\n\r\n");
    const auto kept = backups_of(app);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::read_file(kept[0]), bytes);
}

#ifndef _WIN32
TEST(ConfigKept, LinkIsRefusedWithALineAndNeverWrittenThrough)
{
    AppHarness app;
    test::write_file(app.dir / "decoy.txt", "[General]\r\nsimulate_path = decoy\r\n");
    std::filesystem::create_symlink(app.dir / "decoy.txt", app.dir / "config" / "config.ini");
    app.start_up();
    app.click("save_button");
    EXPECT_TRUE(app.pane_text().endsWith(QStringLiteral(
        "错误提示：配置文件 config/config.ini 是一个链接，不是普通文件；为免改写链接指向的文件，没有保存")))
        << app.pane_text().toStdString();
    EXPECT_EQ(test::read_file(app.dir / "decoy.txt"), "[General]\r\nsimulate_path = decoy\r\n");
}
#endif

TEST(ConfigKept, FolderInPlaceOfTheFileIsSaidToBeOne)
{
    AppHarness app;
    std::filesystem::create_directories(app.dir / "config" / "config.ini");
    app.start_up();
    EXPECT_TRUE(app.pane_text().contains(QStringLiteral("配置文件 config/config.ini 是一个文件夹，不是文件")))
        << app.pane_text().toStdString();
    EXPECT_FALSE(app.pane_text().contains(QStringLiteral("[General]")));
}

TEST(ConfigKept, LargeFileIsNoConfiguration)
{
    test::TempDir dir;
    test::write_file(dir / "config.ini", "[General]\n" + std::string(2 * 1024 * 1024, ';'));
    EXPECT_THROW(load_config_file((dir / "config.ini").string()), FileError);
}

} // namespace
} // namespace tolvane
