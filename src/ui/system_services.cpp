#include "ui/system_services.h"

#include "platform/process.h"
#include "ui/first_paint.h"
#include "update/release_notes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
        // Fetched once the window is drawn, so that the fetch's thread takes nothing from
        // the first paint.
        .release_notes_digest =
            [](const QString& url, QObject* context, std::function<void(const QString&)> done) {
                auto fetch = [url, context, done = std::move(done)]() mutable {
                    start_release_notes(url, context, std::move(done));
                };
                if (auto* widget = qobject_cast<QWidget*>(context))
                    after_first_paint(widget->window(), std::move(fetch));
                else
                    fetch();
            },
        .executable_path = [] { return QString::fromStdString(own_executable_path()); },
        .arguments = [] { return QCoreApplication::arguments().mid(1); },
        .open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); },
        .exit_now = [](int status) { exit_process_now(status); },
    };
}

} // namespace tolvane
