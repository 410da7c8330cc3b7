#pragma once
// Work that must not hold up the window's first paint.
#include <QWidget>
#include <functional>

namespace tolvane {

// Calls `start` once on the GUI thread: right after `window` is first drawn; at once when
// the event loop first runs with the window hidden (not shown yet, or never, as in tests);
// and a second after that when a shown window has not been drawn (started minimised).
// Nothing is called once the window is gone.
void after_first_paint(QWidget* window, std::function<void()> start);

} // namespace tolvane
