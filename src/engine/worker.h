#pragma once
// Worker: one run of the automation, off the GUI thread. run(), on the worker's own thread,
// opens the run log, emits run_started(), reports the start and the parameters, runs the
// task (the service loop, main()) on that same thread, reports the end and emits
// finished(). A task ended by a DeviceError (the device, not a programming error) is run
// again after a pause, as RunOptions::restart says; any other failure ends the run.
//
// It is also the run's MessageSink: log lines go to standard output and the run log, pane
// lines also to message_signal, events (run_events.h) also to the run log's event file.
// Connect the signals queued: they come from the worker's thread.
#include "engine/environment.h"
#include "engine/message_sink.h"
#include "engine/run_parameters.h"
#include "engine/wechat_screens.h"
#include "platform/clock.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// How a run that a device failure ended starts again.
struct RestartPolicy {
    bool enabled = true; // false: the failure ends the run (tolvane-cli run --no-restart)
    std::chrono::seconds pause { 60 };
    int max_per_hour = 10; // one more within an hour stops the service for good
};

// What a run works on besides its parameters.
struct RunOptions {
    std::filesystem::path workbook = u8"config/自动回复配置.xlsx";
    std::optional<int> max_cycles; // cycles for ever when empty (tests and --cycles stop early)
    WeChatScreens wechat = wechat_screens();
    RestartPolicy restart;
    // Lines about the run's set-up (the operator's wechat_ids.ini), said as pane lines once
    // the run log is open, so that they reach it too.
    std::vector<std::string> start_lines;
};

class Worker : public QThread, public MessageSink {
    Q_OBJECT

public:
    using Task = std::function<void(Worker&)>;

    // task: what the run runs, the service loop main() (tests run their own). The
    // environment must outlive the worker.
    Worker(RunParameters parameters, Environment& environment, RunOptions options = {}, Task task = &Worker::main);
    ~Worker() override;

    // QThread::start(), marking the run as under way first (see wait_for_end()).
    void start();
    void run() override;
    // The service loop: the emulator and the device, WeChat brought home, then the cycles.
    void main();

    void update_view(const Message& message) override;
    void update_important_view(const Message& message) override;
    void print(const std::string& text) override;
    void report(const RunEvent& event) override;

    const RunParameters parameters;
    // The emulator executable's file name and folder (Windows path rules): "D:/emu/player.exe"
    // gives "player.exe" and "D:/emu".
    const std::string player_exe;
    const std::string player_dir;
    // Recorded when the device is connected; read by the passes.
    std::optional<int> screen_width;
    std::optional<int> screen_height;

    Clock& clock() const { return environment_.clock; }
    // Whether a failure ended the run's task (after finished).
    bool run_failed() const { return run_failed_; }
    // Waits until run() has returned and the thread is done; false when `limit` passed first.
    // Use it, not QThread::wait(), before reading what the run wrote: QThread::wait() hands
    // over through Qt's own futex lock when the thread has already finished, which
    // ThreadSanitizer cannot see in an uninstrumented Qt; this hand-over it sees.
    bool wait_for_end(std::chrono::milliseconds limit = std::chrono::hours(24 * 365));

signals:
    // At the start of a run, once its log is open: the window shows its run tab.
    void run_started();
    void finished();
    void message_signal(const QString& text);

private:
    // The task with its start and end lines, run again after a device failure while the
    // restart policy allows; then "线程执行完成！".
    void initialize();
    // One attempt of the task; false when a failure ended it (said in the pane).
    bool worker_function(const std::string& tag);
    std::string write_line(const Message& message);
    // After a device failure: true when the task is to run again (after the pause), false
    // when restarts are off or too many came within the hour (said in the pane).
    bool restart_after();

    std::mutex end_mutex_;
    std::condition_variable end_changed_;
    bool running_ = false;

    Environment& environment_;
    const RunOptions options_;
    const Task task_;
    std::atomic<bool> run_failed_ { false };
    std::vector<Clock::SteadyTime> restarts_; // within the last hour
    std::string restart_day_; // "2026-03-14": the local date restarts_today_ counts
    int restarts_today_ = 0;
};

} // namespace tolvane
