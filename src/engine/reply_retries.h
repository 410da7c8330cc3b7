#pragma once
// The replies of the retry queue (retry_queue.h), tried again at the start of a cycle.
// Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

namespace tolvane {

// For each remembered reply: given up with its line once it has used its tries or its
// time; otherwise its chat opened by name and, when the customer's newest message is still
// the one remembered, the reply sent, or nothing sent when the chat shows our reply after
// it already. A newer text from the customer takes the remembered one's place and is
// answered from the workbook. A try that fails is said and counted; a device that is gone
// reaches the caller, the queue saved. Leaves WeChat anywhere (the caller returns it home).
void retry_failed_replies(RunContext& run, Device& device);

// The reply of `run.sending`, whose send failed with that error, remembered for a later
// cycle (or given up when it has used its tries or time). Nothing when no send was under way.
void remember_failed_reply(RunContext& run);

} // namespace tolvane
