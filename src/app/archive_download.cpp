#include "app/archive_download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <climits>

namespace tolvane {

namespace {

constexpr qint64 chunk_size = 1024;
constexpr qint64 update_interval_ms = 16;

} // namespace

qint64 progress_step(qint64 total_size)
{
    return total_size > INT_MAX ? total_size / INT_MAX + 1 : 1;
}

bool download_archive(ArchiveStream& stream, PartialArchive& archive, Progress& progress, qint64 step, qint64& received)
{
    // The dialog and the window are brought up to date after the first chunk and then once
    // a screen frame has passed, not after every kilobyte: a pass of event processing (and
    // a window-modal dialog's setValue() runs one more) costs more than the kilobyte's
    // transfer, and at line rate the passes alone took a quarter of a processor.
    QElapsedTimer since_update;
    // When the stream runs dry before the frame has passed, the dialog catches up from
    // within the wait for data, once the frame is over: a stall shows all that came, and
    // a fast line, which runs dry after every few kilobytes, does not repaint each time.
    QTimer catch_up;
    catch_up.setSingleShot(true);
    QObject::connect(&catch_up, &QTimer::timeout, [&] {
        progress.set_value(static_cast<int>(received / step));
        since_update.start();
    });
    for (;;) {
        // Once the window-modal dialog is up, the main window takes no input, so the waits
        // may deliver the dialog's own (its cancel button).
        stream.set_wait_flags(progress.is_visible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        const QByteArray chunk = stream.read_chunk(chunk_size);
        if (chunk.isEmpty())
            break;
        archive.write(chunk);
        received += chunk.size();
        if (since_update.isValid() && since_update.elapsed() < update_interval_ms) {
            if (!catch_up.isActive() && !stream.ready())
                catch_up.start(static_cast<int>(update_interval_ms - since_update.elapsed()));
            continue;
        }
        catch_up.stop();
        progress.set_value(static_cast<int>(received / step));
        QCoreApplication::processEvents();
        since_update.start();
        if (progress.was_canceled())
            return false;
    }
    progress.set_value(static_cast<int>(received / step));
    return !progress.was_canceled();
}

} // namespace tolvane
