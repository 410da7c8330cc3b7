#pragma once
// Everything outside the program's own logic that the controller and the window use,
// passed in by main() (the real ones) or by a test (recording ones).
#include "engine/worker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace tolvane {

class Dialogs;

struct AppServices {
    Dialogs* dialogs = nullptr;
    ProcessLauncher* launcher = nullptr;
    Clock* clock = nullptr;
    Console* console = nullptr;
    // Where the run's lines go besides the window; tests give their own run log.
    WorkerEnvironment worker_environment;
    // The primary screen's whole size.
    std::function<QSize()> screen_size;
    // The release-notes digest for the run pane's initial text, given the page's address:
    // handed to `done` on the GUI thread when it is in, unless `context` is gone by then.
    // The window does not wait for it (tests may answer at once).
    std::function<void(const QString& url, QObject* context, std::function<void(const QString&)> done)>
        release_notes_digest;
    // The running program and its arguments (without the program), for the relaunch.
    std::function<QString()> executable_path;
    std::function<QStringList()> arguments;
    // Opens a web page in the default browser; the outcome is ignored.
    std::function<void(const QUrl& url)> open_url;
    // Ends the process at once (tests record the call instead).
    std::function<void(int status)> exit_now;
    // Replaces the run's task when set (tests run their own tasks).
    Worker::Task task_override;

    // The real ones: QMessageBox, the system's processes, the process clock, the primary
    // screen, the process's own executable and arguments.
    static AppServices system(Dialogs& dialogs, ProcessLauncher& launcher);
};

} // namespace tolvane
