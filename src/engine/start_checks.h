#pragma once
// What a run checks once before its first cycle, when auto-reply is on: the reply
// workbook's findings (workbook_check.h) as at most 10 pane lines, and the files of its
// file replies on the phone (reply_files_check.h), a pane line for each one missing.
// Nothing here stops the run. On the run's task thread.
#include "device/device.h"
#include "engine/run_context.h"

#include <string>
#include <vector>

namespace tolvane {

// At most this many pane lines of workbook findings; the rest are counted in the last.
inline constexpr std::size_t start_check_lines = 10;

void check_workbook_at_start(RunContext& run);
void check_reply_files_at_start(RunContext& run, Device& device);

struct WorkbookCheck;
// The pane lines of the findings: each one, or the first nine and a count of the rest.
std::vector<std::string> workbook_start_lines(const WorkbookCheck& check);

} // namespace tolvane
