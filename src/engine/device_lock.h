#pragma once
// Which device a run is driving: a run holds the lock of its device's address for as long
// as it runs, so that tolvane-cli device check, which walks WeChat's screens, does not walk
// them under a run's hands. The lock lives in log/, beside the run logs.
#include "platform/files.h"

#include <filesystem>
#include <string>

namespace tolvane {

// "log/device-127.0.0.1_7555.lock"
std::filesystem::path device_lock_file(const std::string& address);

// Takes the device's lock, creating log/ when missing. A lock that cannot be had for any
// reason but another holder does not stand in a run's way: the attempt says which.
FileLock::Attempt take_device_lock(const std::string& address);

} // namespace tolvane
