#pragma once
// The release archive's download loop, apart from the controller so that the download
// benchmark runs the very loop the program runs: chunks of at most 1024 bytes from the
// stream into the ".part" file, the progress dialog kept current between them. GUI thread.
#include "update/archive_file.h"
#include "update/http_fetch.h"

#include <QProgressDialog>
#include <memory>

namespace tolvane {

// The progress dialog as the download shows it: "下载中...", "取消", window-modal, fixed
// at 600 × 180 with the download's style sheet, counting bytes (in coarser steps past
// the dialog's int range).
class ArchiveProgress {
public:
    ArchiveProgress(qint64 total_size, QWidget* parent);

    // Shows `bytes` received. Size and style sheet are applied again only when something
    // changed them: setting a style sheet re-polishes the dialog, which at every kilobyte
    // cost more processor time than the transfer itself.
    void show_received(qint64 bytes);
    bool cancelled() const { return dialog_->wasCanceled(); }
    bool visible() const { return dialog_->isVisible(); }
    void close() { dialog_->close(); }
    QProgressDialog& dialog() { return *dialog_; }

private:
    void keep_look();

    std::unique_ptr<QProgressDialog> dialog_;
    qint64 step_;
};

// Reads `stream` to its end, or until the dialog is cancelled, into `archive`, with a pass
// of event processing after the first chunk and then at most every 16 ms (the dialog
// shows when due, repaints, and delivers its cancel button). `received` counts the bytes
// written, also when a failure is thrown (NetworkError, FileError). Returns false when
// cancelled.
bool download_archive(ArchiveStream& stream, PartialArchive& archive, ArchiveProgress& progress, qint64& received);

} // namespace tolvane
