#include "engine/worker.h"

#include "device/device_errors.h"
#include "engine/emulator_path.h"
#include "engine/line_format.h"
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/run_log.h"
#include "engine/service_loop.h"
#include "platform/process.h"

#include <exception>
#include <thread>

namespace tolvane {

namespace {

const RecordValue* field(const Record& record, const std::string& name)
{
    for (const auto& [key, value] : record) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

std::string text_field(const Record& record, const std::string& name)
{
    const RecordValue* value = field(record, name);
    if (!value)
        return {};
    const auto* text = std::get_if<std::string>(&value->value);
    return text ? *text : std::string {};
}

bool flag_field(const Record& record, const std::string& name)
{
    const RecordValue* value = field(record, name);
    if (!value)
        return false;
    const auto* flag = std::get_if<bool>(&value->value);
    return flag && *flag;
}

} // namespace

Worker::Worker(Record parameters_, Environment& environment, RunOptions options, Task task)
    : parameters(std::move(parameters_))
    , simulate_path(text_field(parameters, "simulate_path"))
    , player_exe(split_windows_path(simulate_path).second)
    , player_dir(split_windows_path(simulate_path).first)
    , add_friend(flag_field(parameters, "add_friend"))
    , auto_reply(flag_field(parameters, "auto_reply"))
    , send_heart(flag_field(parameters, "send_heart"))
    , tasks { std::move(task) }
    , environment_(environment)
    , options_(std::move(options))
{
}

Worker::~Worker()
{
    wait();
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
    update_view("运行参数：" + to_record_text(parameters));
    initialize();
    update_important_view("========线程执行完毕========");
    emit finished();
}

void Worker::initialize()
{
    task_index = 0;
    task_count = tasks.size();
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int i = 0; i < num_threads; ++i)
        threads.emplace_back([this, &lock] { worker_function(lock); });
    for (auto& thread : threads)
        thread.join();
    update_important_view("线程执行完成！");
}

void Worker::worker_function(std::mutex& lock)
{
    const std::string tag = thread_tag(current_thread_id());
    for (;;) {
        std::size_t claimed = 0;
        {
            std::lock_guard guard(lock);
            if (task_index >= task_count)
                return;
            claimed = task_index++;
        }
        update_important_view(tag + " 开始执行任务。");
        // The top of the task thread: whatever ends the task ends the run, said where the
        // operator looks; a device failure starts the task again after a pause.
        for (;;) {
            try {
                tasks[claimed](*this);
                break;
            } catch (const DeviceError& failure) {
                environment_.console.err(tag + " 任务异常结束：" + failure.what());
                // A windowed program has no console: the operator must see why the run stopped.
                update_important_view(std::string("运行异常结束：") + failure.what());
                if (restart_after()) {
                    clock().sleep_for(options_.restart.pause);
                    continue;
                }
                run_failed_ = true;
                return;
            } catch (const std::exception& failure) {
                run_failed_ = true;
                environment_.console.err(tag + " 任务异常结束：" + failure.what());
                update_important_view(std::string("运行异常结束：") + failure.what());
                return;
            } catch (...) {
                run_failed_ = true;
                environment_.console.err(tag + " 任务异常结束：未知错误");
                update_important_view("运行异常结束：未知错误");
                return;
            }
        }
        update_important_view(tag + " 已完成任务，退出线程");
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
        update_important_view("一小时内已自动重新开始 " + std::to_string(policy.max_per_hour)
            + " 次，不再重新开始。请检查模拟器能否正常运行、微信能否正常打开，然后点击开始。");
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
    update_important_view(
        std::to_string(seconds) + " 秒后自动重新开始（今天第 " + std::to_string(restarts_today_) + " 次）");
    return true;
}

void Worker::main()
{
    update_view("启动模拟器");
    std::unique_ptr<Device> device = start_player_app();
    refresh_picture(*device);
    open_wechat(*device, wechat_package);
    back_to_index(*device);
    update_view("启动时间:" + format_timestamp(clock().now()));
    update_view("开始执行Tolvane脚本...");
    RunContext run = run_context();
    run_cycles(run, *device, ServiceSwitches { auto_reply, add_friend, send_heart }, options_.max_cycles);
}

RunContext Worker::run_context()
{
    return RunContext { *this, clock(), screen_width.value_or(0), screen_height.value_or(0), options_.workbook,
        options_.wechat };
}

EmulatorContext Worker::emulator_context()
{
    return EmulatorContext { *this, clock(), environment_.launcher, environment_.process_names,
        environment_.open_device };
}

bool Worker::is_player_running() const
{
    return tolvane::is_player_running(environment_.process_names, player_exe);
}

std::unique_ptr<Device> Worker::start_player_app()
{
    EmulatorContext context = emulator_context();
    return tolvane::start_player_app(context, simulate_path, player_exe, player_dir, screen_width, screen_height);
}

void Worker::refresh_picture(Device& device)
{
    tolvane::refresh_picture(*this, device, run_context().wechat);
}

void Worker::open_wechat(Device& device, const std::string& package)
{
    RunContext run = run_context();
    tolvane::open_wechat(run, device, package);
}

void Worker::back_to_index(Device& device)
{
    RunContext run = run_context();
    tolvane::back_to_index(run, device);
}

void Worker::move_screen(Device& device)
{
    RunContext run = run_context();
    tolvane::move_screen(run, device);
}

std::optional<xlsx::Cell> Worker::read_response_from_excel(const std::string& message) const
{
    return tolvane::read_response_from_excel(options_.workbook, message);
}

void Worker::send_message(Device& device, const std::string& send_text)
{
    RunContext run = run_context();
    tolvane::send_message(run, device, send_text);
}

void Worker::send_attachment(Device& device, const std::string& response_text)
{
    RunContext run = run_context();
    tolvane::send_attachment(run, device, response_text);
}

void Worker::auto_response(Device& device)
{
    RunContext run = run_context();
    tolvane::auto_response(run, device);
}

void Worker::pass_friends(Device& device)
{
    RunContext run = run_context();
    tolvane::pass_friends(run, device);
}

void Worker::send_hearts(Device& device)
{
    RunContext run = run_context();
    tolvane::send_hearts(run, device);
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

} // namespace tolvane
