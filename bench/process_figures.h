#pragma once
// What the benchmarks read of their own process: /proc/self/status figures in KB
// ("VmRSS:", "VmHWM:" for the peak resident size); -1 when the key is missing.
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

} // namespace tolvane::bench
