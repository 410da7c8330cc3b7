#pragma once
// The device's shell over the ADB client: commands through `shell:` (v2 where the device
// offers it), installs streamed through `cmd package install` (Android 7 and later) or
// pushed and given to `pm install`.
#include "device/adb/adb_client.h"
#include "device/device_shell.h"

#include <memory>

namespace tolvane {

class AdbShell final : public DeviceShell {
public:
    AdbShell(std::shared_ptr<adb::AdbClient> adb, std::string serial);

    const std::string& serial() const override { return serial_; }
    std::string run(const std::string& command, std::chrono::milliseconds timeout) override;
    void install(const std::string& apk_path, bool grant) override;

private:
    std::shared_ptr<adb::AdbClient> adb_;
    std::string serial_;
};

} // namespace tolvane
