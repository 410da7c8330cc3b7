#include "app/archive_download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <climits>

namespace tolvane {

namespace {

const char* const progress_style = "font-size: 16px; font-family: Microsoft YaHei, Verdana, sans-serif;";
constexpr qint64 chunk_size = 1024;
constexpr qint64 update_interval_ms = 16;
const QSize progress_size(600, 180);

} // namespace

ArchiveProgress::ArchiveProgress(qint64 total_size, QWidget* parent)
    // The dialog counts in int; a larger archive is counted in coarser steps.
    : step_(total_size > INT_MAX ? total_size / INT_MAX + 1 : 1)
{
    dialog_ = std::make_unique<QProgressDialog>(
        QStringLiteral("下载中..."), QStringLiteral("取消"), 0, static_cast<int>(total_size / step_), parent);
    dialog_->setWindowTitle(QStringLiteral("下载进度"));
    dialog_->setWindowModality(Qt::WindowModal);
    // setValue() may show the dialog itself, so its look is fixed before the first one.
    keep_look();
}

void ArchiveProgress::keep_look()
{
    if (dialog_->minimumSize() != progress_size || dialog_->maximumSize() != progress_size)
        dialog_->setFixedSize(progress_size);
    const QString style = QString::fromUtf8(progress_style);
    if (dialog_->styleSheet() != style)
        dialog_->setStyleSheet(style);
}

void ArchiveProgress::show_received(qint64 bytes)
{
    dialog_->setValue(static_cast<int>(bytes / step_));
    keep_look();
}

bool download_archive(ArchiveStream& stream, PartialArchive& archive, ArchiveProgress& progress, qint64& received)
{
    // A cancel pressed while the stream waits for data ends the wait at once.
    QObject::connect(&progress.dialog(), &QProgressDialog::canceled, &progress.dialog(), [&stream] { stream.abort(); });
    // The dialog and the window are brought up to date after the first chunk and then once
    // a screen frame has passed, not after every kilobyte: a pass of event processing (and
    // a window-modal dialog's setValue() runs one more) costs more than the kilobyte's
    // transfer, and at line rate the passes alone took a quarter of a processor. Before the
    // stream waits for data (running the event loop meanwhile) the dialog is brought up to
    // date too.
    QElapsedTimer since_update;
    for (;;) {
        // Once the window-modal dialog is up, the main window takes no input, so the waits
        // may deliver the dialog's own (its cancel button).
        stream.set_wait_flags(progress.visible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        const QByteArray chunk = stream.read_chunk(chunk_size);
        if (chunk.isEmpty())
            break;
        archive.write(chunk);
        received += chunk.size();
        // Before a wait for data the dialog shows all that came.
        if (since_update.isValid() && since_update.elapsed() < update_interval_ms && stream.ready())
            continue;
        progress.show_received(received);
        QCoreApplication::processEvents();
        since_update.start();
        if (progress.cancelled())
            return false;
    }
    progress.show_received(received);
    return !progress.cancelled();
}

} // namespace tolvane
