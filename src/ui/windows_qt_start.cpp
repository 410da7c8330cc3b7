#include "ui/qt_start.h"

namespace tolvane {

std::optional<QByteArray> session_bus_for_start()
{
    return std::nullopt; // Qt for Windows has no D-Bus
}

} // namespace tolvane
