#include "engine/worker.h"

#include "engine/line_format.h"
#include "engine/run_log.h"
#include "engine/emulator_path.h"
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
    : parameters(std::move(parameters_)),
      simulate_path(text_field(parameters, "simulate_path")),
      player_exe(split_windows_path(simulate_path).second),
      player_dir(split_windows_path(simulate_path).first),
      add_friend(flag_field(parameters, "add_friend")),
      auto_reply(flag_field(parameters, "auto_reply")),
      send_heart(flag_field(parameters, "send_heart")),
      tasks {[](Worker& worker) { worker.main(); }},
      view_(view),
      clock_(environment.clock ? environment.clock : &process_clock()),
      run_log_(environment.run_log ? environment.run_log : &process_run_log()),
      console_(environment.console ? environment.console : &process_console()),
      task_(tasks.front())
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
            console_->err(tag + " 任务异常结束：" + failure.what());
            // A windowed program has no console: the operator must see why the run stopped.
            update_important_view(std::string("运行异常结束：") + failure.what());
            return;
        } catch (...) {
            console_->err(tag + " 任务异常结束：未知错误");
            update_important_view("运行异常结束：未知错误");
            return;
        }
        update_important_view(tag + " 已完成任务，退出线程");
    }
}

void Worker::main()
{
    // The service loop comes with the automation; until then a run starts and ends at once.
    update_view("服务循环尚未接入，本次运行直接结束。");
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
