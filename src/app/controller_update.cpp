// The controller's update check and update download.
#include "app/archive_download.h"
#include "app/configurator_controller.h"
#include "app/configurator_window.h"
#include "app/dialogs.h"
#include "app/product_settings.h"
#include "update/archive_file.h"
#include "update/http_fetch.h"
#include "update/update_document.h"

#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

namespace tolvane {

namespace {

// "36.9 MB", "2.0 GB": sizes as the operator reads them.
QString size_text(qint64 bytes)
{
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (mb >= 1024.0)
        return QStringLiteral("%1 GB").arg(mb / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
}

} // namespace

void ConfiguratorController::check_for_update()
{
    Response response;
    try {
        response = fetch_whole(QUrl(product_site_url(services_.environment) + QLatin1String(update_document_path)),
            services_.update_limits.check, update_document_max_bytes, services_.update_limits.check_stall);
    } catch (const NetworkError& failure) {
        view_->append_output_message(QStringLiteral("无法获取更新信息：") + QString::fromUtf8(failure.what()));
        return;
    }
    UpdateEntry entry;
    try {
        entry = parse_update_document(response.body);
    } catch (const FormatError& failure) {
        view_->append_output_message(
            QStringLiteral("无法解析更新信息的 JSON 数据：") + QString::fromUtf8(failure.what()));
        return;
    }

    latest_version_ = entry.version;
    const QString current_version = product_version();
    if (latest_version_ == current_version) {
        view_->append_output_message(QStringLiteral("没有发现更新的版本 ^_^"));
        services_.dialogs.information(QStringLiteral("检查更新"), QStringLiteral("当前已经是最新版本。"));
        return;
    }
    // Single-pass arg(): the server's texts may themselves hold "%1".
    view_->append_output_message(QStringLiteral("服务器版本：%1, 当前版本：%2)").arg(latest_version_, current_version));
    download_url_ = entry.download_url;
    const QString message = QStringLiteral("发现版本 %1可供下载，是否下载此版本？\n"
                                           "更新时间：%2 \n"
                                           "完整包大小：%3\n"
                                           "\n"
                                           "点击“是”开始后台下载，耐心等待下载完成提醒。\n"
                                           "注意：下载完成后，需在程序根目录找到下载包，解压后覆盖旧版本目录完成更新。")
                                .arg(latest_version_, entry.release_notes, entry.file_size);
    if (show_confirmation_dialog(message))
        download_update_with_progress();
}

bool ConfiguratorController::show_confirmation_dialog(const QString& message)
{
    return services_.dialogs.confirmation(QStringLiteral("确认"), message);
}

void ConfiguratorController::download_update_with_progress()
{
    // The archive is unpacked over the program: plain HTTP only for the local stand-in site
    // of tests and the demo. Declared before the dialog, which refers to it until it goes.
    ArchiveStream stream(QUrl(download_url_), services_.update_limits.download, site_overridden(services_.environment));
    qint64 bytes_received = 0;
    std::unique_ptr<Progress> progress;
    try {
        stream.open();
        const qint64 total_size = stream.total_size();
        if (total_size == 0)
            throw Error("无法获取文件大小");
        // A disk filled by the download would fail the program and others at random places.
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(".", error);
        if (!error && !room_for_download(total_size, space.available))
            throw Error(
                QStringLiteral("磁盘空间不足：更新包有 %1，程序根目录所在的磁盘只剩 %2 可用；请先腾出空间再下载")
                    .arg(size_text(total_size),
                        size_text(static_cast<qint64>(
                            std::min<std::uintmax_t>(space.available, std::numeric_limits<qint64>::max()))))
                    .toStdString());
        const qint64 step = progress_step(total_size);
        // A cancel pressed while the stream waits for data ends the wait at once.
        progress = services_.dialogs.progress(QStringLiteral("下载进度"), QStringLiteral("下载中..."),
            QStringLiteral("取消"), static_cast<int>(total_size / step), [&stream] { stream.abort(); });
        PartialArchive archive(archive_file_name(latest_version_));
        if (!download_archive(stream, archive, *progress, step, bytes_received))
            return;
        archive.commit();
        progress->close();
        services_.dialogs.information(
            QStringLiteral("更新完成"), QStringLiteral("更新文件\"%1\"已下载在根目录！").arg(archive.final_name()));
    } catch (const Error& failure) {
        if (progress)
            progress->close();
        services_.dialogs.critical(
            QStringLiteral("下载更新错误：%1").arg(bytes_received), QString::fromUtf8(failure.what()));
    }
}

} // namespace tolvane
