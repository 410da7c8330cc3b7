#include "engine/worker.h"

#include "engine/device_lock.h"
#include "engine/wechat_heirs.h"

#include "device/device_errors.h"
#include "engine/emulator.h"
#include "engine/emulator_path.h"
#include "engine/line_format.h"
#include "engine/navigation.h"
#include "engine/run_log.h"
#include "engine/run_stats.h"
#include "engine/service_loop.h"
#include "engine/start_checks.h"
#include "platform/process.h"

#include <QDeadlineTimer>
#include <exception>

namespace tolvane {

Worker::Worker(RunParameters parameters_, Environment& environment, RunOptions options, Task task)
    : parameters(std::move(parameters_))
    , player_exe(split_windows_path(parameters.simulate_path).second)
    , player_dir(split_windows_path(parameters.simulate_path).first)
    , environment_(environment)
    , options_(std::move(options))
    , task_(std::move(task))
{
}

Worker::~Worker()
{
    wait();
}

void Worker::start()
{
    {
        std::lock_guard lock(end_mutex_);
        running_ = true;
    }
    QThread::start();
}

void Worker::run()
{
    auto log_failure = environment_.run_log.open_for_run();
    emit run_started();
    if (log_failure)
        update_important_view("无法创建日志文件：" + *log_failure);
    for (const std::string& note : environment_.run_log.take_stats_notes())
        update_important_view(note);
    for (const std::string& line : options_.start_lines)
        update_important_view(line);
    update_important_view("主线程开始运行......");
    update_view("运行参数：" + to_record_text(to_record(parameters)));
    initialize();
    update_important_view("========线程执行完毕========");
    emit finished();
    std::lock_guard lock(end_mutex_);
    running_ = false;
    end_changed_.notify_all();
}

bool Worker::wait_for_end(std::chrono::milliseconds limit)
{
    std::unique_lock lock(end_mutex_);
    if (!end_changed_.wait_for(lock, limit, [this] { return !running_; }))
        return false;
    lock.unlock();
    return wait(QDeadlineTimer(limit.count()));
}

void Worker::initialize()
{
    // The task runs on this thread; its two lines name it twice, as they always have.
    const std::string tag = thread_tag(current_thread_id());
    update_important_view(tag + " 开始执行任务。");
    if (worker_function(tag))
        update_important_view(tag + " 已完成任务，退出线程");
    update_important_view("线程执行完成！");
}

bool Worker::worker_function(const std::string& tag)
{
    // The top of the task: whatever ends it ends the run, said where the operator looks; a
    // device failure starts it again after a pause.
    for (;;) {
        std::string error;
        bool device_failure = false;
        try {
            task_(*this);
            return true;
        } catch (const DeviceError& failure) {
            error = failure.what();
            device_failure = true;
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "未知错误";
        }
        environment_.console.err(tag + " 任务异常结束：" + error);
        // A windowed program has no console: the operator must see why the run stopped.
        report(events::RunEnded { error });
        if (!device_failure || !restart_after()) {
            run_failed_ = true;
            return false;
        }
        clock().sleep_for(options_.restart.pause);
    }
}

bool Worker::restart_after()
{
    const RestartPolicy& policy = options_.restart;
    if (!policy.enabled)
        return false;
    const auto now = clock().steady_now();
    std::erase_if(restarts_, [&](Clock::SteadyTime at) { return now - at >= std::chrono::hours(1); });
    if (static_cast<int>(restarts_.size()) >= policy.max_per_hour) {
        report(events::RestartsExhausted { policy.max_per_hour });
        return false;
    }
    restarts_.push_back(now);
    const std::string day = format_timestamp(clock().now()).substr(0, 10);
    if (day != restart_day_) {
        restart_day_ = day;
        restarts_today_ = 0;
    }
    ++restarts_today_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(policy.pause).count();
    report(events::RestartScheduled { seconds, restarts_today_ });
    return true;
}

void Worker::main()
{
    update_view("启动模拟器");
    // Held while the run lasts: device check stays off the device meanwhile.
    const FileLock::Attempt device_lock = take_device_lock(emulator_address);
    EmulatorContext emulator { *this, clock(), environment_.launcher, environment_.process_names,
        environment_.open_device, environment_.settings.adb_port };
    std::unique_ptr<Device> device
        = start_player_app(emulator, parameters.simulate_path, player_exe, player_dir, screen_width, screen_height);
    // An element that a WeChat update gave another id is looked for by its mark, once a run.
    IdHealer healer(*this, clock(), options_.wechat);
    device->set_id_repair(healer.as_repair());
    refresh_picture(*this, *device, options_.wechat);
    RunContext run { *this, clock(), screen_width.value_or(0), screen_height.value_or(0), options_.workbook,
        options_.wechat };
    // Beside the logs, where neither their clean-up nor "清空日志" reaches.
    run.retries = RetryQueue(
        environment_.run_log.stats_folder().value_or(environment_.run_log.directory().parent_path() / stats_folder_name)
            / RetryQueue::file_name,
        [this](const std::string& line) { update_important_view(line); });
    open_wechat(run, *device, wechat_package);
    back_to_index(run, *device);
    if (parameters.auto_reply) {
        check_workbook_at_start(run);
        check_reply_files_at_start(run, *device);
    }
    update_view("启动时间:" + format_timestamp(clock().now()));
    update_view("开始执行Tolvane脚本...");
    run_cycles(run, *device, parameters, options_.max_cycles);
}

std::string Worker::write_line(const Message& message)
{
    std::string line = make_line(clock().now(), current_thread_id(), message);
    environment_.console.out(line);
    environment_.run_log.write(line);
    return line;
}

void Worker::update_view(const Message& message)
{
    write_line(message);
}

void Worker::update_important_view(const Message& message)
{
    emit message_signal(QString::fromStdString(write_line(message)));
}

void Worker::print(const std::string& text)
{
    environment_.console.out(text);
}

void Worker::report(const RunEvent& event)
{
    const auto now = clock().now();
    const std::optional<EventLine> line = line_of(event);
    std::optional<std::string> text;
    if (line) {
        text = make_line(now, current_thread_id(), line->text);
        environment_.console.out(*text);
    }
    environment_.run_log.write_event(text, event_json(event, now));
    if (line && line->pane)
        emit message_signal(QString::fromStdString(*text));
}

} // namespace tolvane
