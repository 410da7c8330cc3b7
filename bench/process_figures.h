#pragma once
// What the benchmarks read of their own process: /proc/self/status figures in KB
// ("VmRSS:", "VmHWM:" for the peak resident size); -1 when the key is missing. And a way
// to start the peak afresh, so that it tells what one piece of work cost.
#include <fstream>
#include <string>

namespace tolvane::bench {

inline long status_kb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

// From here VmHWM is the peak of what follows (Linux resets it on "5" to clear_refs).
inline bool reset_peak()
{
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

} // namespace tolvane::bench
