#pragma once
// The two colour themes: one style sheet each, set on the window's tab widget only, so they
// style the tabs and everything inside them but not the menu bar, the button row or dialogs.
#include <QString>

namespace tolvane {

QString day_stylesheet();
QString night_stylesheet();
// The theme at start-up: day from 07:00:00 to 19:59:59 local time.
bool is_day_hour(int hour);

} // namespace tolvane
