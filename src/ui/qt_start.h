#pragma once
// What the program tells Qt before the application object exists, so that the window's
// first paint waits for nothing the program does not use:
// - no OpenGL: the widgets are drawn in software, and Qt would otherwise load and probe
//   the OpenGL driver while it makes the window (on X11, and on Windows where Qt is
//   built with OpenGL);
// - on Linux, no D-Bus session bus started on the way: where the session advertises none,
//   Qt's one attempt at it is pointed at an address that fails at once, instead of
//   starting dbus-launch. A desktop session's bus (in the environment, the user's bus in
//   XDG_RUNTIME_DIR, or one that dbus-launch registered for this display) is left to Qt.
// Call prepare_qt_start() on the main thread before the QApplication is made.
#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

class QtStart {
public:
    // Puts back the environment variables changed for Qt's start, so that the programs
    // started later (the browser, a restarted Tolvane) see the environment as it was. Call
    // it once the window is built and shown: Qt has made its attempt by then, and keeps
    // its outcome.
    void restore_environment() const;

    // The variables set, with their values before (none: unset).
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> changed;
};

QtStart prepare_qt_start();

// The session bus address to give Qt, or nothing to leave the environment as it is.
// Linux only; elsewhere nothing.
std::optional<QByteArray> session_bus_for_start();

} // namespace tolvane
