#pragma once
// The real services of the window: the engine's environment and the dialogs as given,
// the primary screen, the release-notes page fetched from the product site, the
// program's own executable and arguments, the default browser, the process's end.
#include "app/app_services.h"

namespace tolvane {

AppServices system_services(Environment& environment, Dialogs& dialogs);

} // namespace tolvane
