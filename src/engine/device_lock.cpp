#include "engine/device_lock.h"

#include <system_error>

namespace tolvane {

std::filesystem::path device_lock_file(const std::string& address)
{
    std::string name = "device-";
    for (char c : address) {
        const bool plain
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
        name += plain ? c : '_';
    }
    return std::filesystem::path("log") / (name + ".lock");
}

FileLock::Attempt take_device_lock(const std::string& address)
{
    const std::filesystem::path file = device_lock_file(address);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    return FileLock::try_take(file);
}

} // namespace tolvane
