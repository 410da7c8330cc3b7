#pragma once
// ConfiguratorModel: builds the run parameters record from the window's form.
#include "app/config_file.h"
#include "formats/record_text.h"

namespace tolvane {

class ConfiguratorWindow;

// {simulate_path (unchanged, not trimmed), add_friend, auto_reply, send_heart}, in this
// order, nothing else: the one conversion of the settings into a run's parameters, for
// the window and tolvane-cli alike.
Record run_parameters(const ConfigValues& values);

class ConfiguratorModel {
public:
    explicit ConfiguratorModel(const ConfiguratorWindow& view);

    // The run parameters of the form's values now.
    Record get_parameters() const;

    const ConfiguratorWindow& view;
};

} // namespace tolvane
