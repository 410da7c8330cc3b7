#pragma once
// Worker: one run of the automation, off the GUI thread. run() (on the worker's own
// thread) opens the run log, emits run_started(), reports the start and the parameters,
// runs the run's task on one task thread and reports the end, then emits finished(). A
// task ended by a DeviceError (the device, not a programming error) is run again after a
// pause, as RunOptions::restart says; any other failure ends the run. It
// is also the run's MessageSink: log lines go to standard output and the run log, pane
// lines also to message_signal. Connect the signals queued: they come from its threads.
#include "engine/emulator.h"
#include "engine/environment.h"
#include "engine/message_sink.h"
#include "engine/reply_table.h"
#include "engine/run_context.h"
#include "formats/record_text.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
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

    // parameters: the run parameters record (simulate_path, add_friend, auto_reply,
    // send_heart). task: what the task thread runs, the service loop main() (tests run
    // their own). The environment must outlive the worker.
    Worker(Record parameters, Environment& environment, RunOptions options = {}, Task task = &Worker::main);
    ~Worker() override;

    void run() override;
    void initialize();
    void worker_function(std::mutex& lock);
    // The service loop.
    void main();

    // The automation's operations; each delegates to the file that holds it.
    bool is_player_running() const;
    std::unique_ptr<Device> start_player_app();
    void refresh_picture(Device& device);
    void open_wechat(Device& device, const std::string& package);
    void back_to_index(Device& device);
    void move_screen(Device& device);
    std::optional<xlsx::Cell> read_response_from_excel(const std::string& message) const;
    void send_message(Device& device, const std::string& send_text);
    void send_attachment(Device& device, const std::string& response_text);
    void auto_response(Device& device);
    void pass_friends(Device& device);
    void send_hearts(Device& device);

    void update_view(const Message& message) override;
    void update_important_view(const Message& message) override;
    void print(const std::string& text) override;

    const Record parameters;
    const std::string simulate_path;
    const std::string player_exe;
    const std::string player_dir;
    const bool add_friend;
    const bool auto_reply;
    const bool send_heart;
    std::optional<int> screen_width;
    std::optional<int> screen_height;
    const int num_threads = 1;
    const std::vector<Task> tasks;
    std::size_t task_index = 0;
    std::size_t task_count = 0;

    Clock& clock() const { return environment_.clock; }
    // Whether a failure ended the run's task (after finished).
    bool run_failed() const { return run_failed_; }
    Console& console() const { return environment_.console; }

signals:
    // At the start of a run, once its log is open: the window shows its run tab.
    void run_started();
    void finished();
    void message_signal(const QString& text);

private:
    std::string write_line(const Message& message);
    // After a device failure: true when the task is to run again (after the pause), false
    // when restarts are off or too many came within the hour (said in the pane).
    bool restart_after();
    RunContext run_context();
    EmulatorContext emulator_context();

    Environment& environment_;
    const RunOptions options_;
    std::atomic<bool> run_failed_ { false };
    std::vector<Clock::SteadyTime> restarts_; // within the last hour
    std::string restart_day_; // "2026-03-14": the local date restarts_today_ counts
    int restarts_today_ = 0;
};

} // namespace tolvane
