#pragma once
// The run log: log/debug_{time}.log below the working directory, one file per process,
// opened by the first run and written by every later one. {time} is the local time of
// opening as YYYY-MM-DD_HH-MM-SS, with "_2", "_3", ... appended when another process
// opened a file in the same second. Each line is written whole, exactly as given, with a
// line break; callable from any thread.
//
// Beside the log, its event file debug_{time}.events.jsonl keeps the run's events
// (run_events.h) in their stored form, one a line, for the run summary; it is made with the
// log. The log's lines stay as the operator reads them.
//
// Clean-up: when the file is opened and at the start of every later run, files of the log
// folder named like a run log or an event file whose last change is more than 30 minutes
// old are deleted; the files this process writes are never deleted, and no other file is
// touched.
//
// The log menu's commands act on the same folder: the newest log file, and emptying it.
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    // The event's line (when it has one) to the log, and its stored form to the event file,
    // together. An event file that cannot be made is left out: the summary then counts the
    // log's lines.
    void write_event(const std::optional<std::string>& line, const std::string& event_json);
    // Deletes old run logs as described above; returns how many.
    int clean_up();

    const std::filesystem::path& directory() const { return directory_; }
    // The newest file of the folder whose name ends in ".log" (in that letter case), by
    // creation time; among equal times the first listed. Nothing when there is none.
    // Throws FileError ("日志目录log不存在。") when the folder does not exist.
    std::optional<std::filesystem::path> latest_file() const;
    // Empties the folder: deletes its entries in listing order and stops with FileError at
    // the first that cannot be deleted (a sub-folder, say) or that is this process's run
    // log, which stays (on Windows the open file cannot be deleted; on Linux its later
    // lines would silently be lost). Throws FileError when the folder cannot be listed.
    void clear_folder() const;

    // Counts the run logs into the run summary of that folder (run_stats.h) before the
    // clean-up or the emptying deletes any of them, so the summary outlives the logs. Off
    // unless set; set before the first run.
    void keep_stats_in(std::filesystem::path stats_folder) { stats_folder_ = std::move(stats_folder); }
    const std::optional<std::filesystem::path>& stats_folder() const { return stats_folder_; }
    // What counting said since the last call (a summary.json kept aside as unreadable):
    // lines for the run pane.
    std::vector<std::string> take_stats_notes();

    static constexpr std::chrono::minutes retention { 30 };
    // Whether a file name has the run log's form.
    static bool is_run_log_name(const std::string& name);
    // Whether it has the form of a run log's event file.
    static bool is_event_file_name(const std::string& name);
    // The event file of the run log at that path.
    static std::filesystem::path event_file_of(const std::filesystem::path& log);

private:
    std::filesystem::path directory_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::FILE* event_file_ = nullptr;
    bool attempted_ = false;
    std::optional<std::filesystem::path> stats_folder_;
    mutable std::vector<std::string> stats_notes_; // under mutex_

    void keep_stats() const;
    bool is_own(const std::filesystem::path& file) const;
    // Makes the log's event file; false when a file of that name is there already.
    bool open_event_file(const std::filesystem::path& log);
};

} // namespace tolvane
