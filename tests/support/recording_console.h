#pragma once
// A console that keeps every line written to standard output and error, for tests.
#include "platform/console.h"

#include <mutex>
#include <string>
#include <vector>

namespace tolvane::test {

class RecordingConsole final : public Console {
public:
    void out(const std::string& line) override
    {
        std::lock_guard lock(mutex_);
        out_.push_back(line);
    }
    void err(const std::string& line) override
    {
        std::lock_guard lock(mutex_);
        err_.push_back(line);
    }
    std::vector<std::string> out_lines() const
    {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::vector<std::string> err_lines() const
    {
        std::lock_guard lock(mutex_);
        return err_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> out_;
    std::vector<std::string> err_;
};

} // namespace tolvane::test
