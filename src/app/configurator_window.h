#pragma once
// What the controller uses of the main window: the form's values in and out, the Start
// button's state, the run pane and its tab. The window (ui/configurator_view.h) wires its
// own buttons and menus to the controller. GUI thread only.
#include "app/config_file.h"

#include <QString>

namespace tolvane {

class ConfiguratorWindow {
public:
    virtual ~ConfiguratorWindow() = default;
    // The path field's text (untrimmed) and the ticked state of the three service boxes.
    virtual ConfigValues form_values() const = 0;
    virtual void set_form_values(const ConfigValues& values) = 0;
    virtual void set_start_enabled(bool enabled) = 0;
    // Appends one line to the run pane and scrolls to it.
    virtual void append_output_message(const QString& message) = 0;
    virtual void show_run_tab() = 0;
    virtual void show_window() = 0;
};

} // namespace tolvane
