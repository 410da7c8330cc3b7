#pragma once
// ConfiguratorModel: builds the run parameters from the window's form.
#include "app/config_file.h"
#include "engine/run_parameters.h"

namespace tolvane {

class ConfiguratorWindow;

// The settings as a run's parameters (simulate_path unchanged, not trimmed): the one
// conversion, for the window and tolvane-cli alike.
RunParameters run_parameters(const ConfigValues& values);

class ConfiguratorModel {
public:
    explicit ConfiguratorModel(const ConfiguratorWindow& view);

    // The run parameters of the form's values now.
    RunParameters get_parameters() const;

    const ConfiguratorWindow& view;
};

} // namespace tolvane
