#include "app_harness.h"
#include "engine/worker.h"
#include "platform/error.h"
#include "ui/configurator_view.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <system_error>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace tolvane;
using test::AppHarness;

namespace {
const char* const empty_digest_pane = "********** Tolvane **********\n\n\n********** Tolvane **********";
const std::string default_bytes
    = "[General]\r\nsimulate_path = \r\nadd_friend = False\r\nauto_reply = False\r\nsend_heart = False\r\n\r\n";
} // namespace

TEST(Controller, FirstStartWritesTheDefaultFileAndSaysSoBelowTheDigest)
{
    AppHarness app;
    auto& controller = app.start_up();
    EXPECT_EQ(app.config_bytes(), default_bytes);
    EXPECT_EQ(app.pane_text(), QString(empty_digest_pane) + QStringLiteral("\n配置已保存：config/config.ini"));
    EXPECT_TRUE(app.dialogs.boxes.empty());
    EXPECT_EQ(controller.general_config_file(), QStringLiteral("config/config.ini"));
    EXPECT_TRUE(controller.download_url().isEmpty());
    EXPECT_TRUE(controller.latest_version().isEmpty());
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->currentIndex(), 0);
}

TEST(Controller, LoadsTheFileIntoTheWindow)
{
    AppHarness app;
    test::write_file(app.dir / "config" / "config.ini",
        "[General]\r\nsimulate_path = D:\\emu;x\\MuMuPlayer.exe\r\nADD_FRIEND = TRUE \r\n"
        "auto_reply: yes\r\nsend_heart = true\r\n");
    app.start_up();
    EXPECT_EQ(app.widget<QLineEdit>("simulate_path_edit")->text(), QStringLiteral("D:\\emu;x\\MuMuPlayer.exe"));
    EXPECT_TRUE(app.widget<QCheckBox>("add_friend_checkbox")->isChecked());
    EXPECT_FALSE(app.widget<QCheckBox>("auto_reply_checkbox")->isChecked());
    EXPECT_TRUE(app.widget<QCheckBox>("send_heart_checkbox")->isChecked());
    EXPECT_EQ(app.pane_text(), QString(empty_digest_pane)); // nothing saved, nothing failed

    // Save writes the values back unchanged.
    app.click("save_button");
    EXPECT_EQ(app.config_bytes(),
        "[General]\r\nsimulate_path = D:\\emu;x\\MuMuPlayer.exe\r\nadd_friend = True\r\n"
        "auto_reply = False\r\nsend_heart = True\r\n\r\n");
}

TEST(Controller, UnreadableConfigurationKeepsTheInitialValues)
{
    const std::pair<const char*, std::string> cases[] = {
        { "lower-case section", "[general]\r\nadd_friend = True\r\nsimulate_path = x\r\n" },
        { "not INI", "add_friend = True\r\n[General]\r\n" },
        { "empty file", "" },
    };
    for (const auto& [name, bytes] : cases) {
        AppHarness app;
        test::write_file(app.dir / "config" / "config.ini", bytes);
        app.start_up();
        EXPECT_TRUE(
            app.pane_text().startsWith(QString(empty_digest_pane) + QStringLiteral("\n发生了一个未预料的错误: ")))
            << name;
        EXPECT_EQ(app.pane_text().count('\n'), 4) << name; // one line below the banners
        EXPECT_TRUE(app.widget<QLineEdit>("simulate_path_edit")->text().isEmpty()) << name;
        EXPECT_FALSE(app.widget<QCheckBox>("add_friend_checkbox")->isChecked()) << name;
        EXPECT_TRUE(app.dialogs.boxes.empty()) << name;
        EXPECT_EQ(app.config_bytes(), bytes) << name; // start-up does not overwrite a present file
    }
}

TEST(Controller, SaveButtonShowsTheSuccessBox)
{
    AppHarness app;
    app.start_up();
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("  D:/模拟器/player.exe "));
    app.widget<QCheckBox>("auto_reply_checkbox")->setChecked(true);
    app.click("save_button");
    EXPECT_EQ(app.config_bytes(),
        "[General]\r\nsimulate_path =   D:/模拟器/player.exe \r\nadd_friend = False\r\n"
        "auto_reply = True\r\nsend_heart = False\r\n\r\n");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "information");
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("成功"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("配置已保存成功！"));
    EXPECT_TRUE(
        app.pane_text().endsWith(QStringLiteral("配置已保存：config/config.ini\n配置已保存：config/config.ini")));
}

TEST(Controller, WithoutConfigFolderEverySaveFailsWithTheSystemsText)
{
    AppHarness app(false);
    app.start_up();
    // The system's own words: Windows says a folder of the path is missing.
#ifdef _WIN32
    const QString words = QString::fromStdString(std::system_category().message(3)); // ERROR_PATH_NOT_FOUND
#else
    const QString words = QStringLiteral("No such file or directory");
#endif
    const QString error = QStringLiteral("文件或文件夹不存在（") + words + QStringLiteral("）: 'config/config.ini'");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "critical");
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("发生错误"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("错误提示: ") + error);
    QStringList lines = app.pane_text().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4], QStringLiteral("错误提示：") + error);
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("发生了一个未预料的错误: ")));
    EXPECT_FALSE(QDir(QStringLiteral("config")).exists()); // never created by the program

    app.click("save_button");
    ASSERT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(app.dialogs.boxes[1].text, QStringLiteral("错误提示: ") + error);
}

#ifndef _WIN32
// The operating system refuses the write: run as an unprivileged user (root ignores file
// modes), which ctest does through setpriv for this test.
TEST(ControllerUnprivileged, FolderWithoutTheRightToWriteIsSaidToBeSo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "runs as an unprivileged user (ctest: app_save_permission_denied)";
    AppHarness app;
    test::write_file(app.dir / "config" / "config.ini", "[General]\r\nsimulate_path = keep me\r\n");
    std::filesystem::permissions(
        app.dir / "config", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    app.start_up();
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("changed"));
    app.click("save_button");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text,
        QStringLiteral(
            "错误提示: 没有权限写入配置文件所在的文件夹 config（没有访问权限（Permission denied）），没有保存"));
    std::filesystem::permissions(app.dir / "config", std::filesystem::perms::owner_all);
    EXPECT_EQ(app.config_bytes(), "[General]\r\nsimulate_path = keep me\r\n");
}

TEST(ControllerUnprivileged, UnreadableFileIsNamedAtStartAndNeverOverwritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "runs as an unprivileged user (ctest: app_save_permission_denied)";
    AppHarness app;
    const auto path = app.dir / "config" / "config.ini";
    test::write_file(path, "[General]\r\nsimulate_path = keep me\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    app.start_up();
    EXPECT_TRUE(app.pane_text().contains(QStringLiteral("无法读取配置文件 config/config.ini：没有访问权限")))
        << app.pane_text().toStdString();
    app.click("save_button");
    // Without a copy of what the operator wrote, nothing replaces it.
    EXPECT_TRUE(app.pane_text().contains(QStringLiteral("为免丢失原配置，本次没有保存")))
        << app.pane_text().toStdString();
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(app.config_bytes(), "[General]\r\nsimulate_path = keep me\r\n");
}
#endif

TEST(Controller, StartSavesRunsTheWorkerAndEnablesStartAgain)
{
    AppHarness app;
    std::atomic<int> runs { 0 };
    app.task = [&runs](Worker& worker) {
        ++runs;
        worker.update_important_view("任务进行中");
    };
    app.start_up();
    app.widget<QCheckBox>("send_heart_checkbox")->setChecked(true);
    app.click("start_button");
    EXPECT_FALSE(app.widget<QPushButton>("start_button")->isEnabled());
    EXPECT_TRUE(app.dialogs.boxes.empty()); // Start saves without the success box
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.widget<QPushButton>("start_button")->isEnabled(); }, 10000));
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->currentIndex(), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_NE(app.config_bytes().find("send_heart = True"), std::string::npos);
    QStringList lines = app.pane_text().split('\n');
    ASSERT_GE(lines.size(), 7);
    const QStringList endings { QStringLiteral("主线程开始运行......"), QStringLiteral("开始执行任务。"),
        QStringLiteral("任务进行中"), QStringLiteral("已完成任务，退出线程"), QStringLiteral("线程执行完成！"),
        QStringLiteral("========线程执行完毕========") };
    QStringList tail = lines.mid(lines.size() - endings.size());
    for (int i = 0; i < endings.size(); ++i)
        EXPECT_TRUE(tail[i].endsWith(endings[i])) << tail[i].toStdString();

    // A second Start replaces the worker and writes to the same run log.
    app.widget<QTabWidget>("tab_widget")->setCurrentIndex(0);
    app.click("start_button");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.widget<QPushButton>("start_button")->isEnabled() && runs == 2; }, 10000));
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->currentIndex(), 1);
    long logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(app.dir / "log"))
        logs += RunLog::is_run_log_name(entry.path().filename().string());
    EXPECT_EQ(logs, 1);
}

// What Start says about the operator's wechat_ids.ini reaches the run log with the pane.
TEST(Controller, StartSaysTheOperatorsElementIdsInThePaneAndTheRunLog)
{
    AppHarness app;
    app.task = [](Worker&) {};
    test::write_file(app.dir / "config" / "wechat_ids.ini", "[WeChat]\nunread_badge = p_q\n");
    app.start_up();
    app.click("start_button");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.widget<QPushButton>("start_button")->isEnabled(); }, 10000));
    const std::string said = "元素 id 已改：unread_badge = com.tencent.mm:id/p_q";
    EXPECT_TRUE(app.pane_text().contains(QString::fromStdString(said))) << app.pane_text().toStdString();
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(app.dir / "log")) {
        if (RunLog::is_run_log_name(entry.path().filename().string()))
            logs.push_back(entry.path());
    }
    ASSERT_EQ(logs.size(), 1u);
    const auto log = logs.front();
    EXPECT_NE(test::read_file(log).find(said), std::string::npos) << test::read_file(log);
}

TEST(Controller, StartGoesOnAfterAFailedSave)
{
    AppHarness app(false);
    std::atomic<int> runs { 0 };
    app.task = [&runs](Worker&) { ++runs; };
    app.start_up();
    app.dialogs.boxes.clear();
    app.click("start_button");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "critical");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.widget<QPushButton>("start_button")->isEnabled(); }, 10000));
    EXPECT_EQ(runs, 1);
}

TEST(Controller, RestartAnsweredNoChangesNothing)
{
    AppHarness app;
    app.start_up();
    app.dialogs.answer_yes = false;
    app.click("restart_button");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "question");
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("确认"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("是否要重启应用？现有配置将不会保存。"));
    EXPECT_TRUE(app.launcher.detached.empty());
    EXPECT_TRUE(app.exits.empty());
}

TEST(Controller, RestartAnsweredYesRelaunchesTheSameProgramAndEndsWithoutSaving)
{
    AppHarness app;
    app.start_up();
    const std::string bytes_before = app.config_bytes();
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("typed but never saved"));
    app.dialogs.answer_yes = true;
    app.click("restart_button");
    ASSERT_EQ(app.launcher.detached.size(), 1u);
    const auto& call = app.launcher.detached[0];
    EXPECT_EQ(call.program, "/opt/tolvane/tolvane");
    EXPECT_EQ(call.args, (std::vector<std::string> { "-style", "fusion" }));
    EXPECT_EQ(call.working_dir, QDir::currentPath().toStdString());
    EXPECT_EQ(app.exits, std::vector<int> { 0 });
    EXPECT_EQ(app.config_bytes(), bytes_before);
}

TEST(Controller, RestartThatCannotStartTheProgramKeepsThisOne)
{
    AppHarness app;
    app.start_up();
    app.dialogs.answer_yes = true;
    app.launcher.fail = true;
    app.click("restart_button");
    EXPECT_TRUE(app.exits.empty());
    ASSERT_EQ(app.dialogs.boxes.size(), 2u);
    EXPECT_EQ(app.dialogs.boxes[1].kind, "critical");
    EXPECT_TRUE(app.dialogs.boxes[1].text.startsWith(QStringLiteral("重启失败：")));
}
