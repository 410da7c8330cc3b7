#pragma once
// ConfiguratorModel: builds the run parameters record from the window.
#include "formats/record_text.h"

namespace tolvane {

class ConfiguratorView;

class ConfiguratorModel {
public:
    explicit ConfiguratorModel(ConfiguratorView& view);

    // {simulate_path (the path field's text, untrimmed), add_friend, auto_reply,
    // send_heart}, in this order, nothing else.
    Record get_parameters() const;

    ConfiguratorView& view;
};

} // namespace tolvane
