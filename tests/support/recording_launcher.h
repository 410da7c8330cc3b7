#pragma once
// A process launcher that starts nothing: it records every call, and fails them all (as a
// program that cannot be started) when told to.
#include "platform/error.h"
#include "platform/process.h"

#include <mutex>
#include <string>
#include <vector>

namespace tolvane::test {

class RecordingLauncher final : public ProcessLauncher {
public:
    struct Call {
        std::string program;
        std::vector<std::string> args;
        std::string working_dir;
    };
    std::vector<Call> detached;
    std::vector<Call> waited;
    bool fail = false;

    void start_detached(
        const std::string& program, const std::vector<std::string>& args, const std::string& working_dir) override
    {
        std::lock_guard lock(mutex_);
        if (fail)
            throw FileError("无法启动程序 " + program);
        detached.push_back({ program, args, working_dir });
    }
    int run_and_wait(const std::string& program, const std::vector<std::string>& args) override
    {
        std::lock_guard lock(mutex_);
        if (fail)
            throw FileError("无法启动程序 " + program);
        waited.push_back({ program, args, {} });
        return 0;
    }

private:
    std::mutex mutex_;
};

} // namespace tolvane::test
