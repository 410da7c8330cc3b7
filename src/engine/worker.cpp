#include "engine/worker.h"

#include "engine/emulator_path.h"
#include "engine/line_format.h"
#include "engine/navigation.h"
#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/run_log.h"
#include "engine/service_loop.h"
#include "platform/process.h"

#include <QMetaObject>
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

Worker::Worker(Record parameters_, QObject* view, WorkerEnvironment environment)
    : parameters(std::move(parameters_))
    , simulate_path(text_field(parameters, "simulate_path"))
    , player_exe(split_windows_path(simulate_path).second)
    , player_dir(split_windows_path(simulate_path).first)
    , add_friend(flag_field(parameters, "add_friend"))
    , auto_reply(flag_field(parameters, "auto_reply"))
    , send_heart(flag_field(parameters, "send_heart"))
    , tasks { [](Worker& worker) { worker.main(); } }
    , view_(view)
    , clock_(environment.clock ? environment.clock : &process_clock())
    , run_log_(environment.run_log ? environment.run_log : &process_run_log())
    , console_(environment.console ? environment.console : &process_console())
    , launcher_(environment.launcher)
    , process_names_(environment.process_names ? environment.process_names : ProcessNames(running_process_names))
    , open_device_(environment.open_device)
    , workbook_(environment.workbook)
    , max_cycles_(environment.max_cycles)
    , task_(tasks.front())
{
}

Worker::~Worker()
{
    wait();
}

void Worker::set_task(Task task)
{
    task_ = std::move(task);
}

void Worker::run()
{
    auto log_failure = run_log_->open_for_run();
    if (view_)
        QMetaObject::invokeMethod(view_.data(), "show_run_tab", Qt::QueuedConnection);
    if (log_failure)
        update_important_view("无法创建日志文件：" + *log_failure);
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
        {
            std::lock_guard guard(lock);
            if (task_index >= task_count)
                return;
            ++task_index;
        }
        update_important_view(tag + " 开始执行任务。");
        try {
            task_(*this);
        } catch (const std::exception& failure) {
            run_failed_ = true;
            console_->err(tag + " 任务异常结束：" + failure.what());
            // A windowed program has no console: the operator must see why the run stopped.
            update_important_view(std::string("运行异常结束：") + failure.what());
            return;
        } catch (...) {
            run_failed_ = true;
            console_->err(tag + " 任务异常结束：未知错误");
            update_important_view("运行异常结束：未知错误");
            return;
        }
        update_important_view(tag + " 已完成任务，退出线程");
    }
}

void Worker::main()
{
    update_view("启动模拟器");
    std::unique_ptr<Device> device = start_player_app();
    refresh_picture(*device);
    open_wechat(*device, wechat_package);
    back_to_index(*device);
    update_view("启动时间:" + format_timestamp(clock_->now()));
    update_view("开始执行Tolvane脚本...");
    RunContext run = run_context();
    run_cycles(run, *device, ServiceSwitches { auto_reply, add_friend, send_heart }, max_cycles_);
}

RunContext Worker::run_context()
{
    return RunContext { *this, *clock_, screen_width.value_or(0), screen_height.value_or(0), workbook_ };
}

EmulatorContext Worker::emulator_context()
{
    static SystemLauncher system_launcher;
    return EmulatorContext { *this, *clock_, launcher_ ? *launcher_ : system_launcher, process_names_,
        open_device_ ? open_device_ : default_device_opener(*this, *clock_) };
}

bool Worker::is_player_running() const
{
    return tolvane::is_player_running(process_names_, player_exe);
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
    return tolvane::read_response_from_excel(workbook_, message);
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
    std::string line = make_line(clock_->now(), current_thread_id(), message);
    console_->out(line);
    run_log_->write(line);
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
    console_->out(text);
}

} // namespace tolvane
