#pragma once
// ConfiguratorController: start-up, the configuration file, the Save, Start and
// Stop/restart actions, and the worker of the latest run. GUI thread only.
#include "app/app_services.h"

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

    const AppServices& services() const { return services_; }

    std::unique_ptr<ConfiguratorView> view;
    std::unique_ptr<ConfiguratorModel> model;
    std::unique_ptr<Worker> worker;
    QString general_config_file;
    QString download_url;
    QString latest_version;

private:
    AppServices services_;
};

} // namespace tolvane
