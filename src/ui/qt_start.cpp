#include "ui/qt_start.h"

#include <QCoreApplication>

namespace tolvane {

QtStart prepare_qt_start()
{
    // Top-level widgets with plain raster surfaces: Qt no longer needs to know whether
    // OpenGL works before it can make the window.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QtStart start;
    if (const auto address = session_bus_for_start()) {
        const char* name = "DBUS_SESSION_BUS_ADDRESS";
        start.changed.emplace_back(
            name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, *address);
    }
    return start;
}

void QtStart::restore_environment() const
{
    for (const auto& [name, value] : changed) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace tolvane
