// The window's menus and the commands behind them.
#include "app/app_services.h"
#include "app/configurator_controller.h"
#include "app/product_settings.h"
#include "engine/run_stats.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "ui/configurator_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <optional>

namespace tolvane {

namespace {

QString working_dir_path()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

// A path as the desktop's programs and the operator get it: whole, with the system's
// separators.
QString native_path(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdU16String(std::filesystem::absolute(path).u16string()));
}

} // namespace

void ConfiguratorView::build_menus()
{
    QMenuBar* bar = menuBar();
    auto add = [this](QMenu* menu, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QMenu* file = bar->addMenu(QStringLiteral("文件"));
    add(file, QStringLiteral("运行配置"), &ConfiguratorView::open_config_file);
    add(file, QStringLiteral("软件目录"), &ConfiguratorView::open_config_directory);
    add(file, QStringLiteral("清理内存"), &ConfiguratorView::clear_chromedriver);
    add(file, QStringLiteral("退出"), &ConfiguratorView::close);

    QMenu* log = bar->addMenu(QStringLiteral("日志"));
    add(log, QStringLiteral("日志目录"), &ConfiguratorView::open_log_directory);
    add(log, QStringLiteral("最新一条"), &ConfiguratorView::open_latest_log);
    add(log, QStringLiteral("清空日志"), &ConfiguratorView::clean_log_directory);
    add(log, QStringLiteral("运行统计"), &ConfiguratorView::show_run_stats);

    QMenu* about = bar->addMenu(QStringLiteral("关于"));
    add(about, QStringLiteral("快速教程"), &ConfiguratorView::show_tutorial);
    add(about, QStringLiteral("常见问题"), &ConfiguratorView::show_faq);
    add(about, QStringLiteral("更新日志"), &ConfiguratorView::show_update_note);
    add(about, QStringLiteral("检查更新"), &ConfiguratorView::check_for_update_signal);
    add(about, QStringLiteral("关于"), &ConfiguratorView::show_about_dialog);
}

void ConfiguratorView::start_program(const std::string& program, const QString& argument, bool wait)
{
    ProcessLauncher& launcher = services().environment.launcher;
    try {
        if (wait)
            launcher.run_and_wait(program, { argument.toStdString() });
        else
            launcher.start_detached(program, { argument.toStdString() }, std::string());
    } catch (const FileError& failure) {
        services().environment.console.out(failure.what());
    }
}

void ConfiguratorView::open_config_file()
{
    QString path = QDir::toNativeSeparators(QDir::current().absoluteFilePath(controller.general_config_file()));
    start_program(desktop_programs().text_editor, path, false);
}

void ConfiguratorView::open_config_directory()
{
    start_program(desktop_programs().file_manager, working_dir_path() + QDir::separator(), false);
}

void ConfiguratorView::clear_chromedriver()
{
    try {
        force_end_processes(services().environment.launcher, "chromedriver.exe");
    } catch (const FileError& failure) {
        services().environment.console.out(failure.what());
    }
    services().dialogs.about(QStringLiteral("完成"), QStringLiteral("浏览器驻留内存已清理"));
}

void ConfiguratorView::open_log_directory()
{
    start_program(desktop_programs().file_manager, native_path(services().environment.run_log.directory()), false);
}

void ConfiguratorView::open_latest_log()
{
    Console& console = services().environment.console;
    std::optional<std::filesystem::path> latest;
    try {
        latest = services().environment.run_log.latest_file();
    } catch (const FileError& failure) {
        console.out(failure.what());
        return;
    }
    if (!latest) {
        console.out("没有找到日志log文件。");
        return;
    }
    start_program(desktop_programs().text_editor_waited, native_path(*latest), true);
}

void ConfiguratorView::clean_log_directory()
{
    const RunLog& run_log = services().environment.run_log;
    try {
        run_log.clear_folder();
    } catch (const FileError& failure) {
        services().environment.console.out(std::string("清空目录时发生错误：") + failure.what());
        return;
    }
    services().dialogs.information(
        QStringLiteral("成功"), QStringLiteral("成功清空目录：") + native_path(run_log.directory()));
}

void ConfiguratorView::show_run_stats()
{
    if (building_run_stats_)
        return;
    building_run_stats_ = true;
    const RunLog& run_log = services().environment.run_log;
    const std::filesystem::path log_folder = run_log.directory();
    const std::filesystem::path stats_folder
        = run_log.stats_folder().value_or(run_log.directory().parent_path() / stats_folder_name);
    const QPointer<ConfiguratorView> self(this);
    QThread* thread = QThread::create([self, log_folder, stats_folder] {
        QStringList notes;
        std::optional<std::filesystem::path> page;
        QString failure;
        try {
            page = write_run_stats_page(stats_folder,
                update_run_stats(log_folder, stats_folder,
                    [&notes](const std::string& note) { notes << QString::fromStdString(note); }));
        } catch (const Error& error) {
            failure = QStringLiteral("生成运行统计失败：") + QString::fromUtf8(error.what());
        }
        // Back on the GUI thread, through the application object, which outlives the window.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, notes, page, failure] {
                if (!self)
                    return;
                self->building_run_stats_ = false;
                for (const QString& note : notes)
                    self->append_output_message(note);
                if (!failure.isEmpty()) {
                    self->append_output_message(failure);
                    self->services().dialogs.critical(QStringLiteral("发生错误"), failure);
                    return;
                }
                self->services().open_url(QUrl::fromLocalFile(native_path(*page)));
            },
            Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A count still under way when the application goes is waited for, so that nothing runs
    // on while the process winds down.
    QObject* application = QCoreApplication::instance();
    thread->setParent(application);
    QObject::connect(application, &QObject::destroyed, thread, [thread] { thread->wait(); });
    thread->start();
}

void ConfiguratorView::open_help_page(const QString& path)
{
    services().open_url(QUrl(product_site_url(services().environment) + path));
}

void ConfiguratorView::show_tutorial()
{
    open_help_page(QStringLiteral("/tolvane_guide/"));
}

void ConfiguratorView::show_faq()
{
    open_help_page(QStringLiteral("/brenmor-faq/"));
}

void ConfiguratorView::show_update_note()
{
    open_help_page(QStringLiteral("/tolvane_update_note/"));
}

void ConfiguratorView::show_about_dialog()
{
    const QString text = QStringLiteral("%1 %2 \n官网：%3\n微信：%4")
                             .arg(title, current_version, product_site_host(), wechat_contact());
    services().dialogs.about(QStringLiteral("关于"), text);
}

} // namespace tolvane
