#include "ui/qt_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <signal.h>
#include <sys/stat.h>

namespace tolvane {

namespace {

bool is_socket(const QByteArray& path)
{
    struct stat status { };
    return ::stat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The bus that dbus-launch started for this machine and X display and still runs, as it
// saved it in ~/.dbus/session-bus/ (what its autolaunch would find, without starting it).
std::optional<QByteArray> bus_registered_for_display()
{
    const QByteArray display = qgetenv("DISPLAY");
    static const QRegularExpression number(QStringLiteral(R"(^[^:]*:(\d+))"));
    const QRegularExpressionMatch match = number.match(QString::fromLocal8Bit(display));
    if (!match.hasMatch())
        return std::nullopt;
    QByteArray machine;
    for (const char* path : { "/var/lib/dbus/machine-id", "/etc/machine-id" }) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly) && !(machine = file.readAll().trimmed()).isEmpty())
            break;
    }
    if (machine.isEmpty())
        return std::nullopt;
    QFile saved(QDir::homePath() + QStringLiteral("/.dbus/session-bus/") + QString::fromLatin1(machine)
        + QLatin1Char('-') + match.captured(1));
    if (!saved.open(QIODevice::ReadOnly) || saved.size() > 4096)
        return std::nullopt;
    QByteArray address;
    long pid = 0;
    for (QByteArray line : saved.readAll().split('\n')) {
        line = line.trimmed();
        const int equals = line.indexOf('=');
        if (line.startsWith('#') || equals < 0)
            continue;
        QByteArray value = line.mid(equals + 1);
        if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        if (line.left(equals) == "DBUS_SESSION_BUS_ADDRESS")
            address = value;
        else if (line.left(equals) == "DBUS_SESSION_BUS_PID")
            pid = value.toLong();
    }
    if (address.isEmpty() || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return std::nullopt;
    return address;
}

} // namespace

std::optional<QByteArray> session_bus_for_start()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    // The user's bus of a systemd session, which libdbus finds by itself.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && is_socket(runtime + "/bus"))
        return std::nullopt;
    if (const auto registered = bus_registered_for_display())
        return registered;
    // No session bus anywhere: an address that fails at once (a path below a file). Qt then
    // does without the desktop's bus, as it would after a failed autolaunch.
    return QByteArray("unix:path=/dev/null/no-session-bus");
}

} // namespace tolvane
