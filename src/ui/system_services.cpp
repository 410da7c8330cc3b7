#include "ui/system_services.h"

#include "platform/process.h"
#include "update/release_notes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>

namespace tolvane {

AppServices system_services(Environment& environment, Dialogs& dialogs)
{
    return AppServices {
        .environment = environment,
        .dialogs = dialogs,
        .screen_size =
            [] {
                QScreen* screen = QGuiApplication::primaryScreen();
                return screen ? screen->size() : QSize(1920, 1080);
            },
        .release_notes_digest
        = [](const QString& url, QObject* context,
              std::function<void(const QString&)> done) { start_release_notes(url, context, std::move(done)); },
        .executable_path = [] { return QString::fromStdString(own_executable_path()); },
        .arguments = [] { return QCoreApplication::arguments().mid(1); },
        .open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); },
        .exit_now = [](int status) { exit_process_now(status); },
    };
}

} // namespace tolvane
