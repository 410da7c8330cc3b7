// The window's menus and the commands behind them.
#include "app/app_services.h"
#include "app/configurator_controller.h"
#include "app/dialogs.h"
#include "app/product_settings.h"
#include "engine/run_log.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/files.h"
#include "ui/configurator_view.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <exception>
#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

QString working_dir_path()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

QString log_dir_path()
{
    return working_dir_path() + QDir::separator() + QStringLiteral("log");
}

std::filesystem::path to_path(const QString& text)
{
    return std::filesystem::path(text.toStdU16String());
}

QString from_path(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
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

    QMenu* about = bar->addMenu(QStringLiteral("关于"));
    add(about, QStringLiteral("快速教程"), &ConfiguratorView::show_tutorial);
    add(about, QStringLiteral("常见问题"), &ConfiguratorView::show_faq);
    add(about, QStringLiteral("更新日志"), &ConfiguratorView::show_update_note);
    add(about, QStringLiteral("检查更新"), &ConfiguratorView::check_for_update_signal);
    add(about, QStringLiteral("关于"), &ConfiguratorView::show_about_dialog);
}

void ConfiguratorView::start_program(const std::string& program, const QString& argument, bool wait)
{
    const auto& services = controller.services();
    try {
        if (wait)
            services.launcher->run_and_wait(program, { argument.toStdString() });
        else
            services.launcher->start_detached(program, { argument.toStdString() }, std::string());
    } catch (const std::exception& failure) {
        services.console->out(failure.what());
    }
}

void ConfiguratorView::open_config_file()
{
    QString path = QDir::toNativeSeparators(QDir::current().absoluteFilePath(controller.general_config_file));
    start_program(desktop_programs().text_editor, path, false);
}

void ConfiguratorView::open_config_directory()
{
    start_program(desktop_programs().file_manager, working_dir_path() + QDir::separator(), false);
}

void ConfiguratorView::clear_chromedriver()
{
    const auto& services = controller.services();
    try {
        force_end_processes(*services.launcher, "chromedriver.exe");
    } catch (const std::exception& failure) {
        services.console->out(failure.what());
    }
    services.dialogs->about(this, QStringLiteral("完成"), QStringLiteral("浏览器驻留内存已清理"));
}

void ConfiguratorView::open_log_directory()
{
    start_program(desktop_programs().file_manager, log_dir_path(), false);
}

void ConfiguratorView::open_latest_log()
{
    auto& console = *controller.services().console;
    const auto folder = to_path(log_dir_path());
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        console.out("日志目录log不存在。");
        return;
    }
    std::optional<std::filesystem::path> latest;
    std::chrono::system_clock::time_point latest_time {};
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = it->path();
        if (!path_to_utf8(entry.filename()).ends_with(".log"))
            continue;
        auto created = file_creation_time(entry).value_or(std::chrono::system_clock::time_point {});
        // Strictly later: among equal times the first in listing order wins.
        if (!latest || created > latest_time) {
            latest = entry;
            latest_time = created;
        }
    }
    if (!latest) {
        console.out("没有找到日志log文件。");
        return;
    }
    start_program(desktop_programs().text_editor_waited, from_path(*latest), true);
}

void ConfiguratorView::clean_log_directory()
{
    const auto& services = controller.services();
    const QString directory = log_dir_path();
    const auto folder = to_path(directory);
    const RunLog* run_log
        = services.worker_environment.run_log ? services.worker_environment.run_log : &process_run_log();
    const auto in_use = run_log->path();
    try {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec)
            throw FileError(ec.message() + ": '" + path_to_utf8(folder) + "'");
        // Listed first, deleted after: deleting while iterating may skip entries.
        std::vector<std::filesystem::path> entries;
        for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            if (ec)
                throw FileError(ec.message() + ": '" + path_to_utf8(folder) + "'");
            entries.push_back(it->path());
        }
        for (const auto& entry : entries) {
            std::error_code same_error;
            // The run log of this process stays, as it would on Windows where the open file
            // cannot be deleted; on Linux its later lines would silently be lost.
            if (!in_use.empty() && std::filesystem::equivalent(entry, in_use, same_error))
                throw FileError("文件正在被本程序的运行日志使用: '" + path_to_utf8(entry) + "'");
            delete_file(entry);
        }
    } catch (const std::exception& failure) {
        services.console->out(std::string("清空目录时发生错误：") + failure.what());
        return;
    }
    services.dialogs->information(this, QStringLiteral("成功"), QStringLiteral("成功清空目录：") + directory);
}

void ConfiguratorView::open_help_page(const QString& path)
{
    controller.services().open_url(QUrl(product_site_url() + path));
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
    controller.services().dialogs->about(this, QStringLiteral("关于"), text);
}

} // namespace tolvane
