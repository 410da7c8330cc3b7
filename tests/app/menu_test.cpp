#include "app_harness.h"
#include "engine/run_stats.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "ui/configurator_view.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace tolvane;
using test::AppHarness;
namespace fs = std::filesystem;

namespace {

QAction* entry(ConfiguratorView& view, const QString& menu_title, const QString& text)
{
    for (QAction* menu_action : view.menuBar()->actions()) {
        if (menu_action->text() != menu_title)
            continue;
        for (QAction* action : menu_action->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    static QAction none;
    return &none;
}

std::string cwd()
{
    return QDir::currentPath().toStdString();
}

// A path as the programs get it: with the system's separators.
std::string native(const std::string& path)
{
    return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
}

#ifndef _WIN32
bool process_listed(const std::string& name)
{
    auto names = running_process_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}
#endif

} // namespace

TEST(Menus, EntriesInOrder)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    QStringList seen;
    for (QAction* menu_action : view.menuBar()->actions()) {
        QStringList entries;
        for (QAction* action : menu_action->menu()->actions())
            entries << action->text();
        seen << menu_action->text() + ": " + entries.join(',');
    }
    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("文件: 运行配置,软件目录,清理内存,退出"),
            QStringLiteral("日志: 日志目录,最新一条,清空日志,运行统计"),
            QStringLiteral("关于: 快速教程,常见问题,更新日志,检查更新,关于") }));
}

TEST(Menus, ProgramsStartWithTheirOneArgument)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    entry(view, "文件", "运行配置")->trigger();
    entry(view, "文件", "软件目录")->trigger();
    entry(view, "日志", "日志目录")->trigger();
    ASSERT_EQ(app.launcher.detached.size(), 3u);
    EXPECT_EQ(app.launcher.detached[0].args, std::vector<std::string> { native(cwd() + "/config/config.ini") });
    EXPECT_EQ(app.launcher.detached[1].args, std::vector<std::string> { native(cwd() + "/") });
    EXPECT_EQ(app.launcher.detached[2].args, std::vector<std::string> { native(cwd() + "/log") });
    const DesktopPrograms programs = desktop_programs();
    EXPECT_EQ(app.launcher.detached[0].program, programs.text_editor);
    EXPECT_EQ(app.launcher.detached[1].program, programs.file_manager);
    EXPECT_EQ(app.launcher.detached[2].program, programs.file_manager);
    EXPECT_TRUE(app.launcher.waited.empty());

    app.launcher.fail = true; // the program cannot be started: one line, no box
    entry(view, "文件", "运行配置")->trigger();
    EXPECT_EQ(app.console.out_lines(), std::vector<std::string> { "无法启动程序 " + programs.text_editor });
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

// What the log commands find and delete is the run log's (tests/engine/run_log_test.cpp);
// here, what the operator sees of it.
TEST(Menus, LatestLogOpensTheNewestInTheEditor)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    QAction* latest = entry(view, "日志", "最新一条");

    latest->trigger(); // no log folder
    fs::create_directories(app.dir / "log");
    latest->trigger(); // no log file
    EXPECT_EQ(app.console.out_lines(), (std::vector<std::string> { "日志目录log不存在。", "没有找到日志log文件。" }));
    EXPECT_TRUE(app.launcher.waited.empty());

    test::write_file(app.dir / "log" / "c.log", "newest");
    latest->trigger();
    ASSERT_EQ(app.launcher.waited.size(), 1u);
    EXPECT_EQ(app.launcher.waited[0].program, desktop_programs().text_editor_waited);
    EXPECT_EQ(app.launcher.waited[0].args, std::vector<std::string> { native(cwd() + "/log/c.log") });
    EXPECT_TRUE(app.dialogs.boxes.empty());
}

TEST(Menus, CleanLogDirectorySaysHowItWent)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    QAction* clean = entry(view, "日志", "清空日志");

    clean->trigger(); // no folder: an error line, no box
    ASSERT_EQ(app.console.out_lines().size(), 1u);
    EXPECT_TRUE(app.console.out_lines()[0].starts_with("清空目录时发生错误："));
    EXPECT_TRUE(app.dialogs.boxes.empty());

    test::write_file(app.dir / "log" / "1.log", "x");
    clean->trigger(); // success
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "information");
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("成功"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QString::fromStdString("成功清空目录：" + native(cwd() + "/log")));
    EXPECT_FALSE(fs::exists(app.dir / "log" / "1.log"));

    // The run log of this process stays, and the command says it stopped.
    ASSERT_FALSE(app.run_log.open_for_run().has_value());
    clean->trigger();
    EXPECT_TRUE(fs::exists(app.run_log.path()));
    EXPECT_TRUE(app.console.out_lines().back().starts_with("清空目录时发生错误："));
    EXPECT_EQ(app.dialogs.boxes.size(), 1u);
}

// 运行统计: the run logs counted into stats/summary.json, the page written and opened; a
// stats folder that cannot be written is a box and a pane line, nothing opened.
TEST(Menus, RunStatsWritesAndOpensThePage)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    test::write_file(app.dir / "log" / "debug_2026-12-16_09-00-00.log",
        "2026-12-16 09:00:01 [线程-7] 点赞+1\n2026-12-16 09:00:02 [线程-7] 通过好友申请+1\n");
    entry(view, "日志", "运行统计")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.opened_urls.size() == 1; }, 10000));
    const fs::path page = app.dir / "stats" / fs::path(u8"统计.html");
    ASSERT_TRUE(fs::exists(page));
    EXPECT_NE(test::read_file(page).find("<svg"), std::string::npos);
    EXPECT_NE(test::read_file(app.dir / "stats" / "summary.json").find("\"like\": 1"), std::string::npos);
    EXPECT_TRUE(app.opened_urls[0].isLocalFile());
    EXPECT_TRUE(app.opened_urls[0].toLocalFile().endsWith(QStringLiteral("stats/统计.html")));
    EXPECT_TRUE(app.dialogs.boxes.empty());

    // Emptying the log folder keeps the counts.
    entry(view, "日志", "清空日志")->trigger();
    entry(view, "日志", "运行统计")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.opened_urls.size() == 2; }, 10000));
    EXPECT_NE(test::read_file(app.dir / "stats" / "summary.json").find("\"like\": 1"), std::string::npos);

    fs::remove_all(app.dir / "stats");
    test::write_file(app.dir / "stats", "a file where the folder belongs");
    entry(view, "日志", "运行统计")->trigger();
    // The emptying's box, then this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.dialogs.boxes.size() == 2; }, 10000));
    EXPECT_EQ(app.dialogs.boxes[1].kind, "critical");
    EXPECT_TRUE(app.dialogs.boxes[1].text.startsWith(QStringLiteral("生成运行统计失败：")))
        << app.dialogs.boxes[1].text.toStdString();
    EXPECT_EQ(app.opened_urls.size(), 2u);
}

// The counting runs beside the window, which goes on answering meanwhile: here another
// count holds the summary, and the window's own waits for it without waiting itself.
TEST(Menus, RunStatsAreCountedOffTheWindowsThread)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    test::write_file(app.dir / "stats" / "summary.json", "cut sho");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding { false };
    std::thread holder([&] {
        update_run_stats(app.dir / "log", app.dir / "stats", [&](const std::string&) {
            holding = true;
            released.wait_for(std::chrono::seconds(5));
        });
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QElapsedTimer elapsed;
    elapsed.start();
    entry(view, "日志", "运行统计")->trigger();
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(app.opened_urls.empty());
    entry(view, "日志", "运行统计")->trigger(); // a second click meanwhile adds nothing
    release.set_value();
    holder.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.opened_urls.size() == 1; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(app.opened_urls.size(), 1u);
}

TEST(Menus, ClearChromedriverEndsThoseProcessesAndAlwaysShowsItsBox)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    QAction* clear = entry(view, "文件", "清理内存");
    clear->trigger(); // none running
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "about");
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("完成"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("浏览器驻留内存已清理"));

#ifdef _WIN32
    // taskkill ends them by name, whatever the letter case (its own work is tested with
    // the platform layer).
    ASSERT_EQ(app.launcher.waited.size(), 1u);
    EXPECT_EQ(app.launcher.waited[0].program, "taskkill");
    EXPECT_EQ(app.launcher.waited[0].args, (std::vector<std::string> { "/f", "/im", "chromedriver.exe" }));
    clear->trigger();
#else
    fs::copy_file("/bin/sleep", app.dir / "chromedriver.exe");
    fs::copy_file("/bin/sleep", app.dir / "ChromeDriver.exe");
    SystemLauncher launcher;
    launcher.start_detached((app.dir / "chromedriver.exe").string(), { "30" }, "");
    launcher.start_detached((app.dir / "ChromeDriver.exe").string(), { "30" }, "");
    for (int i = 0; i < 100 && !(process_listed("chromedriver.exe") && process_listed("ChromeDriver.exe")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(process_listed("chromedriver.exe"));
    clear->trigger();
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !process_listed("chromedriver.exe");
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(process_listed("ChromeDriver.exe")); // another name, by letter case
    force_end_processes(launcher, "ChromeDriver.exe");
#endif
    EXPECT_EQ(app.dialogs.boxes.size(), 2u);
}

TEST(Menus, HelpPagesAboutBoxUpdateSignalAndExit)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    entry(view, "关于", "快速教程")->trigger();
    entry(view, "关于", "常见问题")->trigger();
    entry(view, "关于", "更新日志")->trigger();
    ASSERT_EQ(app.opened_urls.size(), 3u);
    EXPECT_EQ(app.opened_urls[0].toString(), QStringLiteral("https://www.tolvane.com/tolvane_guide/"));
    EXPECT_EQ(app.opened_urls[1].toString(), QStringLiteral("https://www.tolvane.com/brenmor-faq/"));
    EXPECT_EQ(app.opened_urls[2].toString(), QStringLiteral("https://www.tolvane.com/tolvane_update_note/"));

    entry(view, "关于", "关于")->trigger();
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].kind, "about");
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("关于"));
    EXPECT_EQ(
        app.dialogs.boxes[0].text, QStringLiteral("Tolvane 1.0.0 \n官网：www.tolvane.com\n微信：tolvane_service"));

    // The check itself runs at once: point it at a closed loopback port, never the real site.
    app.environment.settings.site_url = "http://127.0.0.1:9";
    QSignalSpy update(&view, &ConfiguratorView::check_for_update_signal);
    entry(view, "关于", "检查更新")->trigger();
    EXPECT_EQ(update.count(), 1);

    view.show();
    ASSERT_TRUE(view.isVisible());
    entry(view, "文件", "退出")->trigger();
    EXPECT_FALSE(view.isVisible());
}

TEST(Menus, SiteOverrideServesTestsAndTheDemo)
{
    AppHarness app;
    app.environment.settings.site_url = "http://127.0.0.1:8931/";
    app.start_up();
    auto& view = app.window();
    entry(view, "关于", "快速教程")->trigger();
    ASSERT_EQ(app.opened_urls.size(), 1u);
    EXPECT_EQ(app.opened_urls[0].toString(), QStringLiteral("http://127.0.0.1:8931/tolvane_guide/"));
}
