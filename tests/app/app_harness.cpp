#include "app_harness.h"

#include "platform/error.h"
#include "ui/configurator_view.h"

#include <QDir>
#include <QPlainTextEdit>
#include <filesystem>
#include <gtest/gtest.h>

namespace tolvane::test {

AppHarness::AppHarness(bool with_config_folder)
    : run_log(dir / "log", clock)
    , previous_dir_(QDir::currentPath())
{
    if (with_config_folder)
        std::filesystem::create_directories(dir / "config");
    // The pictures are a nicety here; a test run as another user may not reach the sources.
    std::error_code ignored;
    std::filesystem::copy(std::filesystem::path(TOLVANE_SOURCE_DIR) / "assets" / "img", dir / "img", ignored);
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
}

AppHarness::~AppHarness()
{
    controller.reset();
    QDir::setCurrent(previous_dir_);
}

AppServices AppHarness::services()
{
    AppServices s;
    s.dialogs = &dialogs;
    s.launcher = &launcher;
    s.clock = &clock;
    s.console = &console;
    s.worker_environment.clock = &clock;
    s.worker_environment.run_log = &run_log;
    s.worker_environment.console = &console;
    s.screen_size = [this] { return screen; };
    s.release_notes_digest
        = [](const QString&, QObject*, std::function<void(const QString&)> done) { done(QString()); };
    s.executable_path = [] { return QStringLiteral("/opt/tolvane/tolvane"); };
    s.arguments = [] { return QStringList { QStringLiteral("-style"), QStringLiteral("fusion") }; };
    s.open_url = [this](const QUrl& url) { opened_urls.push_back(url); };
    s.exit_now = [this](int status) { exits.push_back(status); };
    s.task_override = task;
    return s;
}

ConfiguratorController& AppHarness::start_up()
{
    controller = std::make_unique<ConfiguratorController>(services());
    return *controller;
}

QString AppHarness::pane_text() const
{
    return controller->view->output_text_edit->toPlainText();
}

std::string AppHarness::config_bytes() const
{
    return read_file(dir / "config" / "config.ini");
}

void AppHarness::expect_close_excel_box() const
{
    const QString text = QStringLiteral("错误提示：保存配置前请先关闭Excel打开的配置文件。");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "critical");
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("发生错误"));
    EXPECT_EQ(dialogs.boxes[0].text, text);
    EXPECT_TRUE(pane_text().endsWith(text));
}

} // namespace tolvane::test
