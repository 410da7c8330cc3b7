#include "engine/run_parameters.h"

namespace tolvane {

Record to_record(const RunParameters& parameters)
{
    return {
        { "simulate_path", parameters.simulate_path },
        { "add_friend", parameters.add_friend },
        { "auto_reply", parameters.auto_reply },
        { "send_heart", parameters.send_heart },
    };
}

} // namespace tolvane
