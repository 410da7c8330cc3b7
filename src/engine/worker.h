#pragma once
// Worker: one run of the automation, off the GUI thread. run() (on the worker's own
// thread) opens the run log, switches the window to its run tab, reports the start and the
// parameters, runs the run's task on one task thread and reports the end, then emits
// finished(). It is also the run's MessageSink: log lines go to standard output and the
// run log, pane lines also to the window through message_signal (delivered queued).
#include "engine/emulator.h"
#include "engine/message_sink.h"
#include "engine/reply_table.h"
#include "engine/run_context.h"
#include "formats/record_text.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <QObject>
#include <QPointer>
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

class RunLog;

// What a worker writes to and waits on. The defaults are the process's own.
struct WorkerEnvironment {
    Clock* clock = nullptr; // process_clock() when null
    RunLog* run_log = nullptr; // process_run_log() when null
    Console* console = nullptr; // process_console() when null
    ProcessLauncher* launcher = nullptr; // the system's when null
    ProcessNames process_names; // running_process_names when empty
    DeviceOpener open_device; // the real ADB connection when empty
    std::filesystem::path workbook = u8"config/自动回复配置.xlsx";
    std::optional<int> max_cycles; // cycles for ever when empty (tests stop early)
};

class Worker : public QThread, public MessageSink {
    Q_OBJECT

public:
    using Task = std::function<void(Worker&)>;

    // parameters: the run parameters record (simulate_path, add_friend, auto_reply,
    // send_heart). view: the window; its slot show_run_tab() is invoked queued at the start
    // of a run (may be null).
    Worker(Record parameters, QObject* view, WorkerEnvironment environment = {});
    ~Worker() override;

    // The run's task; main() unless replaced (tests run their own tasks).
    void set_task(Task task);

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

    Clock& clock() const { return *clock_; }
    // Whether a failure ended the run's task (after finished).
    bool run_failed() const { return run_failed_; }
    Console& console() const { return *console_; }

signals:
    void finished();
    void message_signal(const QString& text);

private:
    std::string write_line(const Message& message);
    RunContext run_context();
    EmulatorContext emulator_context();

    QPointer<QObject> view_;
    Clock* clock_;
    RunLog* run_log_;
    Console* console_;
    ProcessLauncher* launcher_;
    ProcessNames process_names_;
    DeviceOpener open_device_;
    std::filesystem::path workbook_;
    std::optional<int> max_cycles_;
    Task task_;
    std::atomic<bool> run_failed_ { false };
};

} // namespace tolvane
