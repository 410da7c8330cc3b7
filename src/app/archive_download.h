#pragma once
// The release archive's download loop, apart from the controller so that the download
// benchmark runs the very loop the program runs: chunks of at most 1024 bytes from the
// stream into the ".part" file, the progress dialog kept current between them. GUI thread.
#include "app/dialogs.h"
#include "update/archive_file.h"
#include "update/http_fetch.h"

namespace tolvane {

// The progress dialog counts in int: bytes per step of the dialog for an archive of
// `total_size` bytes (1 up to INT_MAX bytes, coarser past it).
qint64 progress_step(qint64 total_size);

// Reads `stream` to its end, or until the dialog is cancelled, into `archive`, showing
// received / step in `progress`, with a pass of event processing after the first chunk and
// then at most every 16 ms (the dialog shows when due, repaints, and delivers its cancel
// button); while the stream waits for data the dialog catches up within those 16 ms, so a
// stall shows every byte that came before it. `received` counts the bytes written, also
// when a failure is thrown (NetworkError, FileError). Returns false when cancelled. The dialog's cancel must abort
// the stream (ArchiveStream::abort), so that a wait for data ends at once.
bool download_archive(
    ArchiveStream& stream, PartialArchive& archive, Progress& progress, qint64 step, qint64& received);

} // namespace tolvane
