#pragma once
// ConfiguratorView: the main window. The configuration tab (emulator path and the three
// services), the run tab with the read-only run pane, the button row and the menus. Its
// buttons and menu entries call the controller; it picks the emulator path itself, runs
// the menu commands and shows what the controller gives it. GUI thread only.
#include "app/configurator_window.h"
#include "engine/environment.h"

#include <QMainWindow>
#include <QString>
#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace tolvane {

class ConfiguratorController;
struct AppServices;

class ConfiguratorView : public QMainWindow, public ConfiguratorWindow {
    Q_OBJECT

public:
    // Builds the whole window (not shown): geometry from the primary screen, tabs, button
    // row, run pane with the release-notes digest between its banner lines.
    explicit ConfiguratorView(ConfiguratorController& controller);

    ConfigValues form_values() const override;
    void set_form_values(const ConfigValues& values) override;
    void set_start_enabled(bool enabled) override;
    void append_output_message(const QString& message) override;
    // Brings the run tab to the front.
    void show_run_tab() override;
    void show_window() override;

    static QLabel* create_required_label(const QString& text);
    static void set_font_style(const QList<QWidget*>& widgets);
    static void set_button_style(QPushButton* button);
    static void set_button_style_inside_short(QPushButton* button);

    // The run pane's initial text around a digest (or a failure text).
    static QString initial_run_text(const QString& digest);
    static QString release_notes_url(const Environment& environment);

signals:
    void check_for_update_signal();

public slots:
    void select_simulate_path();
    void apply_stylesheet();
    void toggle_mode();

    // Menu commands.
    void open_config_file();
    void open_config_directory();
    void clear_chromedriver();
    void open_log_directory();
    void open_latest_log();
    void clean_log_directory();
    // Counts the run logs into stats/summary.json, writes stats/统计.html and opens it. The
    // counting and the page are made on a thread of their own (a large log folder takes
    // seconds); the page opens, or the failure is said, when they are done. A second click
    // meanwhile does nothing.
    void show_run_stats();
    void show_tutorial();
    void show_faq();
    void show_update_note();
    void show_about_dialog();

private:
    const AppServices& services() const;
    void build_menus();
    void build_configuration_tab();
    // Starts a desktop program with one argument; a failure to start is one line on
    // standard output.
    void start_program(const std::string& program, const QString& argument, bool wait);
    void open_help_page(const QString& path);
    void build_button_row(QVBoxLayout* central_layout);
    void build_run_pane(int pane_height);
    void scroll_run_pane_to_end();

    ConfiguratorController& controller;
    const QString title = QStringLiteral("Tolvane");
    const QString current_version;

    // Every widget below carries its member name as object name, for tests.
    QTabWidget* tab_widget = nullptr;
    QWidget* tab1 = nullptr;
    QWidget* tab2 = nullptr;
    QLineEdit* simulate_path_edit = nullptr;
    QPushButton* simulate_path_button = nullptr;
    QCheckBox* add_friend_checkbox = nullptr;
    QCheckBox* auto_reply_checkbox = nullptr;
    QCheckBox* send_heart_checkbox = nullptr;
    QLineEdit* add_friend_tag_LineEdit = nullptr;
    QLineEdit* add_friend_prename_LineEdit = nullptr;
    QLineEdit* add_friend_hello_LineEdit = nullptr;
    QPushButton* toggle_button = nullptr;
    QPushButton* restart_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* start_button = nullptr;
    QPlainTextEdit* output_text_edit = nullptr;
    bool day_mode = true;
    QString tab_stylesheet;
    bool building_run_stats_ = false;
};

} // namespace tolvane
