// The entry: the Qt application, the controller, the event loop.
#include "app/app_services.h"
#include "app/configurator_controller.h"
#include "app/dialogs.h"
#include "platform/process.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    tolvane::QtDialogs dialogs;
    tolvane::SystemLauncher launcher;
    tolvane::ConfiguratorController controller(tolvane::AppServices::system(dialogs, launcher));
    // Closing the window ends the process at once, a run in progress included.
    tolvane::exit_process_now(controller.run());
}
