#pragma once
// ConfiguratorController: start-up, the configuration file, the Save, Start and
// Stop/restart actions, and the worker of the latest run. GUI thread only.
#include "app/app_services.h"
#include "update/http_fetch.h"

#include <QMessageBox>

#include <QString>
#include <memory>

namespace tolvane {

class ConfiguratorModel;
class ConfiguratorView;
class Worker;

class ConfiguratorController {
public:
    // Start-up: builds the window and the model, writes config/config.ini when missing and
    // loads it into the window. The window is shown by run().
    explicit ConfiguratorController(AppServices services);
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
    QMessageBox::StandardButton show_confirmation_dialog(const QString& message);
    void download_update_with_progress();

    const AppServices& services() const { return services_; }

    std::unique_ptr<ConfiguratorView> view;
    std::unique_ptr<ConfiguratorModel> model;
    std::unique_ptr<Worker> worker;
    QString general_config_file;
    QString download_url;
    QString latest_version;
    // Time limits of the update requests; tests shorten them.
    UpdateLimits update_limits;

private:
    AppServices services_;
    // The file failed to load or was converted from GB18030: the next save keeps a copy.
    bool back_up_before_save_ = false;
};

} // namespace tolvane
