#pragma once
// ConfiguratorController: start-up, the configuration file, the Save, Start and
// Stop/restart actions, the worker of the latest run, and the update check and download.
// It reaches the window only through ConfiguratorWindow and the world through
// AppServices. GUI thread only.
#include "app/app_services.h"
#include "engine/worker.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tolvane {

class ConfiguratorModel;
class ConfiguratorWindow;

class ConfiguratorController {
public:
    // Builds the main window (given the controller, to wire its buttons and menus to it).
    using WindowFactory = std::function<std::unique_ptr<ConfiguratorWindow>(ConfiguratorController&)>;

    // Start-up: builds the window and the model, writes config/config.ini when missing and
    // loads it into the window. The window is shown by run(). Each Start runs `task` on
    // the worker's thread: the service loop (tests give their own).
    ConfiguratorController(AppServices services, const WindowFactory& make_window, Worker::Task task = &Worker::main);
    ~ConfiguratorController();
    ConfiguratorController(const ConfiguratorController&) = delete;
    ConfiguratorController& operator=(const ConfiguratorController&) = delete;

    // Shows the window and runs the event loop; returns its exit code.
    int run();

    // Loads the file into the window; failures reach the caller.
    void setting_initial(const QString& file_path);
    void save_config(bool from_start = false);
    void restart_application();
    void create_worker();
    void start();
    void worker_finished();

    // Update check and download (controller_update.cpp). The check fetches the product
    // site's update document, reports in the run pane and offers a differing version; the
    // download saves that version's archive in the working directory under a progress
    // dialog. Both block the GUI thread while they wait (see update/http_fetch.h).
    void check_for_update();
    // True when the operator answers Yes.
    bool show_confirmation_dialog(const QString& message);
    void download_update_with_progress();

    const AppServices& services() const { return services_; }
    const QString& general_config_file() const { return general_config_file_; }
    const QString& download_url() const { return download_url_; }
    const QString& latest_version() const { return latest_version_; }

private:
    AppServices services_;
    Worker::Task task_;
    // The receiving end of the worker's signals, on the GUI thread.
    QObject receiver_;
    std::unique_ptr<ConfiguratorWindow> view_;
    std::unique_ptr<ConfiguratorModel> model_;
    std::unique_ptr<Worker> worker_;
    QString general_config_file_;
    QString download_url_;
    QString latest_version_;
    // The file failed to load or was converted from GB18030: the next save keeps a copy.
    bool back_up_before_save_ = false;
};

} // namespace tolvane
