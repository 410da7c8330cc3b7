#pragma once
// The run parameters: what the operator chose for a run, the emulator's path and the three
// services. Built from the window's form or tolvane-cli's configuration, kept unchanged by
// the Worker for its run and handed to the service loop. A plain value.
#include "formats/record_text.h"

#include <string>

namespace tolvane {

struct RunParameters {
    std::string simulate_path {}; // the emulator executable's full path, as typed
    bool add_friend = false;
    bool auto_reply = false;
    bool send_heart = false;
};

// The record of the "运行参数：" line: simulate_path, add_friend, auto_reply, send_heart, in
// this order and nothing else.
Record to_record(const RunParameters& parameters);

} // namespace tolvane
