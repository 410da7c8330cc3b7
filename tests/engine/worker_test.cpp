#include "device/device_errors.h"
#include "engine/line_format.h"
#include "engine/run_log.h"
#include "engine/worker.h"
#include "platform/error.h"
#include "platform/process.h"
#include "recording_console.h"
#include "recording_launcher.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>

using namespace tolvane;

namespace {

const RunParameters parameters { "D:\\emu\\player.exe", true, false, true };

struct RunFixture {
    test::TempDir dir;
    test::TestClock clock { test::TestClock::local(2026, 3, 14, 10, 0, 0) };
    test::RecordingConsole console;
    RunLog log { dir / "log", clock };
    test::RecordingLauncher launcher;
    std::atomic<std::uint64_t> task_thread { 0 };
    int runs_started = 0;
    bool failed = false;

    // Runs one worker with the task to its end; returns the pane lines in order.
    QStringList run(Worker::Task task, RunLog* run_log = nullptr, RunOptions options = {})
    {
        Environment environment { clock, console, launcher, [] { return std::vector<std::string> {}; },
            run_log ? *run_log : log, nullptr };
        Worker worker(parameters, environment, options, [this, task](Worker& w) {
            task_thread = current_thread_id();
            task(w);
        });
        QSignalSpy started(&worker, &Worker::run_started);
        QSignalSpy finished(&worker, &Worker::finished);
        QSignalSpy pane(&worker, &Worker::message_signal);
        worker.start();
        // Waiting on the thread, not on the spy: a run that ends before the spy starts
        // waiting would otherwise be missed.
        EXPECT_TRUE(worker.wait_for_end(std::chrono::seconds(10)));
        EXPECT_EQ(finished.count(), 1);
        failed = worker.run_failed();
        runs_started += static_cast<int>(started.count());
        QStringList lines;
        for (const auto& arguments : pane)
            lines << arguments.at(0).toString();
        return lines;
    }
};

std::string tag(std::uint64_t id)
{
    return thread_tag(id);
}

// The thread id in the tag of a line "2026-03-14 10:00:00 [线程-N] ...".
std::uint64_t line_thread(const QString& line)
{
    static const std::regex form(R"(^2026-03-14 10:00:00 \[线程-(\d+)\] .*)");
    std::smatch match;
    std::string text = line.toStdString();
    if (!std::regex_match(text, match, form))
        return 0;
    return std::stoull(match[1]);
}

} // namespace

TEST(Worker, RunWithATaskThatReturnsShowsFivePaneLines)
{
    RunFixture r;
    QStringList pane = r.run([](Worker&) {});
    ASSERT_EQ(pane.size(), 5) << pane.join('\n').toStdString();
    const std::uint64_t worker_thread = line_thread(pane[0]);
    const std::uint64_t task = r.task_thread;
    ASSERT_NE(worker_thread, 0u);
    // The task runs on the worker's own thread, off the caller's.
    EXPECT_EQ(worker_thread, task);
    EXPECT_NE(worker_thread, current_thread_id());
    const std::string ts = "2026-03-14 10:00:00 ";
    EXPECT_EQ(pane[0].toStdString(), ts + tag(worker_thread) + " 主线程开始运行......");
    EXPECT_EQ(pane[1].toStdString(), ts + tag(task) + " " + tag(task) + " 开始执行任务。");
    EXPECT_EQ(pane[2].toStdString(), ts + tag(task) + " " + tag(task) + " 已完成任务，退出线程");
    EXPECT_EQ(pane[3].toStdString(), ts + tag(worker_thread) + " 线程执行完成！");
    EXPECT_EQ(pane[4].toStdString(), ts + tag(worker_thread) + " ========线程执行完毕========");

    // The run log and standard output hold the same lines, with the parameters second.
    const std::string parameters_line = ts + tag(worker_thread)
        + " 运行参数：{'simulate_path': 'D:\\\\emu\\\\player.exe', 'add_friend': True, 'auto_reply': False, "
          "'send_heart': True}";
    std::vector<std::string> expected { pane[0].toStdString(), parameters_line };
    for (int i = 1; i < pane.size(); ++i)
        expected.push_back(pane[i].toStdString());
    std::string file_text;
    for (const auto& line : expected)
        file_text += line + "\n";
    EXPECT_EQ(test::read_file(r.log.path()), file_text);
    EXPECT_EQ(r.console.out_lines(), expected);
    EXPECT_TRUE(r.console.err_lines().empty());
    EXPECT_EQ(r.runs_started, 1);
}

TEST(Worker, TaskFailureIsReportedOnStandardErrorAndInThePane)
{
    // A failure that is not the device's (a programming error) ends the run at once; so does
    // a device failure when restarts are off.
    struct Case {
        std::function<void()> fail;
        bool restart;
        std::string error;
    } cases[] = {
        { [] { throw std::logic_error("内部错误"); }, true, "内部错误" },
        { [] { throw DeviceError("设备已断开"); }, false, "设备已断开" },
    };
    for (const auto& c : cases) {
        RunFixture r;
        RunOptions options;
        options.restart.enabled = c.restart;
        QStringList pane = r.run([&c](Worker&) { c.fail(); }, nullptr, options);
        ASSERT_EQ(pane.size(), 5) << pane.join('\n').toStdString();
        const std::uint64_t task = r.task_thread;
        EXPECT_TRUE(pane[1].endsWith(QString::fromStdString(tag(task) + " 开始执行任务。")));
        EXPECT_EQ(pane[2].toStdString(), "2026-03-14 10:00:00 " + tag(task) + " 运行异常结束：" + c.error);
        EXPECT_TRUE(pane[3].endsWith(QStringLiteral(" 线程执行完成！")));
        EXPECT_TRUE(pane[4].endsWith(QStringLiteral(" ========线程执行完毕========")));
        for (const auto& line : pane)
            EXPECT_FALSE(line.contains(QStringLiteral("已完成任务")));
        auto err = r.console.err_lines();
        ASSERT_EQ(err.size(), 1u);
        EXPECT_NE(err[0].find(c.error), std::string::npos);
        EXPECT_TRUE(r.failed);
        EXPECT_TRUE(r.clock.pauses().empty());
    }
}

// The message part of pane lines (after "] ").
std::vector<std::string> messages(const QStringList& pane)
{
    std::vector<std::string> out;
    for (const auto& line : pane) {
        std::string text = line.toStdString();
        out.push_back(text.substr(text.find("] ") + 2));
    }
    return out;
}

TEST(Worker, DeviceFailureStartsTheTaskAgainAfterItsPause)
{
    RunFixture r;
    int calls = 0;
    QStringList pane = r.run([&calls](Worker&) {
        if (++calls <= 2)
            throw DeviceGone("设备 127.0.0.1:7555 不可用：device offline");
    });
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.clock.pause_seconds(), (std::vector<double> { 60, 60 }));
    auto lines = messages(pane);
    ASSERT_EQ(lines.size(), 9u) << pane.join('\n').toStdString();
    EXPECT_EQ(lines[2], "运行异常结束：设备 127.0.0.1:7555 不可用：device offline");
    EXPECT_EQ(lines[3], "60 秒后自动重新开始（今天第 1 次）");
    EXPECT_EQ(lines[4], "运行异常结束：设备 127.0.0.1:7555 不可用：device offline");
    EXPECT_EQ(lines[5], "60 秒后自动重新开始（今天第 2 次）");
    EXPECT_TRUE(lines[6].ends_with("已完成任务，退出线程"));
}

TEST(Worker, MoreThanTenRestartsWithinAnHourStopForGood)
{
    RunFixture r;
    // Starts at 23:30: the count of the day begins anew at midnight.
    r.clock.set_now(test::TestClock::local(2026, 3, 14, 23, 30, 0));
    int calls = 0;
    QStringList pane = r.run([&](Worker&) {
        ++calls;
        // The first two failures come an hour apart, so the first leaves the hour's count.
        if (calls == 2)
            r.clock.advance(std::chrono::minutes(61));
        throw DeviceError("设备已断开");
    });
    // 1 restart, an hour, then 10 within the hour; the 11th is refused.
    EXPECT_EQ(calls, 12);
    EXPECT_TRUE(r.failed);
    auto lines = messages(pane);
    auto restart_lines = std::count_if(lines.begin(), lines.end(),
        [](const std::string& l) { return l.find("秒后自动重新开始") != std::string::npos; });
    EXPECT_EQ(restart_lines, 11);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "60 秒后自动重新开始（今天第 1 次）"), lines.end());
    EXPECT_EQ(lines[lines.size() - 4], "运行异常结束：设备已断开");
    EXPECT_EQ(lines[lines.size() - 3],
        "一小时内已自动重新开始 10 次，不再重新开始。请检查模拟器能否正常运行、微信能否正常打开，然后点击开始。");
    // After midnight the day's count started again: the last restart is the day's 10th.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "60 秒后自动重新开始（今天第 10 次）"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "60 秒后自动重新开始（今天第 11 次）"), lines.end());
}

TEST(Worker, SecondRunWritesToTheSameLogFile)
{
    RunFixture r;
    r.run([](Worker& w) { w.update_view("first run"); });
    r.clock.advance(std::chrono::minutes(3));
    r.run([](Worker& w) { w.update_view(std::int64_t { 1 }); });
    long logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(r.dir / "log"))
        logs += RunLog::is_run_log_name(entry.path().filename().string());
    EXPECT_EQ(logs, 1);
    std::string text = test::read_file(r.log.path());
    EXPECT_NE(text.find("] first run\n"), std::string::npos);
    EXPECT_NE(text.find("2026-03-14 10:03:00 [线程-" + std::to_string(r.task_thread) + "] 1\n"), std::string::npos);
}

TEST(Worker, RunGoesOnWhenItsLogFileCannotBeCreated)
{
    RunFixture r;
    test::write_file(r.dir / "blocked", "not a folder");
    RunLog blocked(r.dir / "blocked", r.clock);
    QStringList pane = r.run([](Worker&) {}, &blocked);
    ASSERT_EQ(pane.size(), 6);
    EXPECT_TRUE(pane[0].contains(QStringLiteral("无法创建日志文件：")));
    EXPECT_TRUE(pane[1].endsWith(QStringLiteral("主线程开始运行......")));
    EXPECT_TRUE(pane[5].endsWith(QStringLiteral("========线程执行完毕========")));
}

TEST(Worker, EmulatorPathPiecesAndTheParametersLine)
{
    struct Case {
        std::string path, exe, dir, shown;
    } cases[] = {
        { "D:\\emu\\player.exe", "player.exe", "D:\\emu", "'D:\\\\emu\\\\player.exe'" },
        { "D:/emu/player.exe", "player.exe", "D:/emu", "'D:/emu/player.exe'" },
        { "", "", "", "''" },
    };
    for (const auto& c : cases) {
        RunFixture r;
        Environment environment { r.clock, r.console, r.launcher, nullptr, r.log, nullptr };
        Worker worker(RunParameters { c.path, false, true, false }, environment, {}, [](Worker&) {});
        EXPECT_EQ(worker.player_exe, c.exe);
        EXPECT_EQ(worker.player_dir, c.dir);
        EXPECT_FALSE(worker.screen_width.has_value());
        worker.start();
        ASSERT_TRUE(worker.wait_for_end(std::chrono::seconds(10)));
        EXPECT_NE(test::read_file(r.log.path())
                      .find("运行参数：{'simulate_path': " + c.shown
                          + ", 'add_friend': False, 'auto_reply': True, 'send_heart': False}\n"),
            std::string::npos)
            << c.path;
    }
}
