// The entry: the Qt application, the process's environment, the controller and its window,
// the event loop.
#include "app/configurator_controller.h"
#include "engine/environment.h"
#include "engine/run_stats.h"
#include "platform/process.h"
#include "ui/configurator_view.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_start.h"
#include "ui/system_services.h"
#include "ui/translations.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    using namespace tolvane;
    const QtStart start = prepare_qt_start();
    QApplication application(argc, argv);
    SystemEnvironment system;
    system.environment().run_log.keep_stats_in(stats_folder_name);
    if (install_qt_translations().isEmpty())
        system.environment().console.out("未找到 Qt 的中文翻译（translations/qtbase_zh_CN.qm），对话框按钮显示英文");
    QtDialogs dialogs;
    ConfiguratorController controller(
        system_services(system.environment(), dialogs), [&dialogs](ConfiguratorController& controller) {
            auto view = std::make_unique<ConfiguratorView>(controller);
            dialogs.set_parent(view.get());
            return view;
        });
    // Once the event loop runs, the window is built and shown and Qt has tried the session
    // bus: what the program starts from then on gets the environment as it was.
    QTimer::singleShot(0, &application, [&start] { start.restore_environment(); });
    // Closing the window ends the process at once, a run in progress included.
    exit_process_now(controller.run());
}
