#include "engine/environment.h"

namespace tolvane {

SystemEnvironment::SystemEnvironment()
    : clock_(time_scale_from_environment())
    , run_log_("log", clock_)
    , environment_ { clock_, console_, launcher_, running_process_names, run_log_, device_opener(clock_) }
{
}

} // namespace tolvane
