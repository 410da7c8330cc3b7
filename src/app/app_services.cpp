#include "app/app_services.h"

#include "app/dialogs.h"
#include "platform/process.h"
#include "update/release_notes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>

namespace tolvane {

AppServices AppServices::system(Dialogs& dialogs, ProcessLauncher& launcher)
{
    AppServices services;
    services.dialogs = &dialogs;
    services.launcher = &launcher;
    services.clock = &process_clock();
    services.console = &process_console();
    services.screen_size = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->size() : QSize(1920, 1080);
    };
    services.release_notes_digest = [](const QString& url, QObject* context, std::function<void(const QString&)> done) {
        start_release_notes(url, context, std::move(done));
    };
    services.executable_path = [] { return QString::fromStdString(own_executable_path()); };
    services.arguments = [] { return QCoreApplication::arguments().mid(1); };
    services.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.exit_now = [](int status) { exit_process_now(status); };
    return services;
}

} // namespace tolvane
