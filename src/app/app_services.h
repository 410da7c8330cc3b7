#pragma once
// Everything outside the program's own logic that the controller and the window use: the
// engine's environment, the dialogs and the desktop. main() passes the real ones
// (ui/system_services.h), tests recording ones. All outlive the controller.
#include "app/dialogs.h"
#include "engine/environment.h"
#include "update/http_fetch.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace tolvane {

struct AppServices {
    Environment& environment;
    Dialogs& dialogs;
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
    // Time limits of the update requests; tests shorten them.
    UpdateLimits update_limits {};
};

} // namespace tolvane
