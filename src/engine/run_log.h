#pragma once
// The run log: log/debug_{time}.log below the working directory, one file per process,
// opened by the first run and written by every later one. {time} is the local time of
// opening as YYYY-MM-DD_HH-MM-SS, with "_2", "_3", ... appended when another process
// opened a file in the same second. Each line is written whole, exactly as given, with a
// line break; callable from any thread.
//
// Clean-up: when the file is opened and at the start of every later run, files of the log
// folder named like a run log whose last change is more than 30 minutes old are deleted;
// the file this process writes is never deleted, and no other file is touched.
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane {

class RunLog {
public:
    RunLog(std::filesystem::path directory, Clock& clock);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // First call: creates the folder and the file, then cleans up. Later calls: clean-up
    // only. Returns the failure's description when the file could not be created (the
    // run then goes on without a file).
    std::optional<std::string> open_for_run();
    bool is_open() const;
    // The open file's path (empty when none).
    std::filesystem::path path() const;
    void write(const std::string& line);
    // Deletes old run logs as described above; returns how many.
    int clean_up();

    static constexpr std::chrono::minutes retention { 30 };
    // Whether a file name has the run log's form.
    static bool is_run_log_name(const std::string& name);

private:
    std::filesystem::path directory_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    bool attempted_ = false;
};

// The process's run log, in "log" below the working directory, on the process clock.
RunLog& process_run_log();

} // namespace tolvane
