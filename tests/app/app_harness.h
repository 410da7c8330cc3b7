#pragma once
// Runs the real controller and window in a temporary working directory, with recording
// dialogs (answers preset by the test), a recording launcher, the test clock and a
// recording console.
#include "app/app_services.h"
#include "app/configurator_controller.h"
#include "app/dialogs.h"
#include "engine/run_log.h"
#include "platform/error.h"
#include "platform/process.h"
#include "recording_console.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tolvane::test {

class RecordingDialogs final : public Dialogs {
public:
    struct Box {
        QString kind;
        QString title;
        QString text;
        QWidget* parent;
    };
    std::vector<Box> boxes;
    bool answer_yes = false;
    std::optional<QString> file_answer;
    bool file_dialog_fails = false;
    QString file_filter;
    QString file_caption;
    // Called with every box as it is shown (the update tests look at the window then).
    std::function<void(const Box&)> on_box;

    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        boxes.push_back({ "information", title, text, parent });
        if (on_box)
            on_box(boxes.back());
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override
    {
        boxes.push_back({ "critical", title, text, parent });
        if (on_box)
            on_box(boxes.back());
    }
    void about(QWidget* parent, const QString& title, const QString& text) override
    {
        boxes.push_back({ "about", title, text, parent });
    }
    bool question(QWidget* parent, const QString& title, const QString& text) override
    {
        boxes.push_back({ "question", title, text, parent });
        return answer_yes;
    }
    QMessageBox::StandardButton confirmation(QWidget* parent, const QString& title, const QString& text) override
    {
        boxes.push_back({ "confirmation", title, text, parent });
        if (on_box)
            on_box(boxes.back());
        return answer_yes ? QMessageBox::Yes : QMessageBox::No;
    }
    std::optional<QString> open_file_name(
        QWidget* parent, const QString& caption, const QString&, const QString& filter) override
    {
        boxes.push_back({ "open_file", caption, filter, parent });
        if (file_dialog_fails)
            throw std::runtime_error("dialog broke");
        return file_answer;
    }
};

class RecordingLauncher final : public ProcessLauncher {
public:
    struct Call {
        std::string program;
        std::vector<std::string> args;
        std::string working_dir;
    };
    std::vector<Call> detached;
    std::vector<Call> waited;
    bool fail = false;

    void start_detached(
        const std::string& program, const std::vector<std::string>& args, const std::string& working_dir) override
    {
        if (fail)
            throw FileError("无法启动程序 " + program);
        detached.push_back({ program, args, working_dir });
    }
    int run_and_wait(const std::string& program, const std::vector<std::string>& args) override
    {
        waited.push_back({ program, args, {} });
        return 0;
    }
};

class AppHarness {
public:
    // A working directory with config/ (unless without_config) and img/.
    explicit AppHarness(bool with_config_folder = true);
    ~AppHarness();

    AppServices services();
    // Builds the controller (start-up); the window is not shown.
    ConfiguratorController& start_up();
    QString pane_text() const;
    std::string config_bytes() const;
    // A save the system refused: one critical box asking to close Excel, its text also the
    // pane's last line.
    void expect_close_excel_box() const;

    TempDir dir;
    RecordingDialogs dialogs;
    RecordingLauncher launcher;
    TestClock clock;
    RecordingConsole console;
    RunLog run_log;
    QSize screen { 1920, 1080 };
    std::vector<int> exits;
    std::vector<QUrl> opened_urls;
    Worker::Task task;
    std::unique_ptr<ConfiguratorController> controller;

private:
    QString previous_dir_;
};

} // namespace tolvane::test
