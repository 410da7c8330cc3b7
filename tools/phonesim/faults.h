#pragma once
// Fault switches of the simulated phone: each makes it misbehave the way a real device or
// a real WeChat does now and then. Read and changed under the phone's lock.
#include <set>
#include <string>

namespace phonesim {

struct Faults {
    // Connections to refuse before the device answers (a device still booting).
    int refuse_connections = 0;
    // The next stream that sends data drops the whole transport half-way through.
    bool drop_transport = false;
    // Milliseconds (on the phone's clock) added before every shell command and HTTP answer.
    int delay_ms = 0;
    // Full resource ids ("com.tencent.mm:id/o_u") that no longer show, as after an update.
    std::set<std::string> hidden_ids;
    // An unknown screen over WeChat: "" none, "update" (new-version dialog), "anr"
    // (the system's "not responding" dialog).
    std::string popup;
    // The next N page-source or find requests of the automation server time out waiting
    // for the root node.
    int source_timeouts = 0;
    // The next N "uiautomator dump" runs are killed part-way.
    int killed_dumps = 0;

    bool operator==(const Faults&) const = default;
};

} // namespace phonesim
