#pragma once
// Runs the real controller and window in a temporary working directory, with recording
// dialogs (answers preset by the test), a recording launcher, the test clock and a
// recording console. Tests reach the window's widgets by their object names.
#include "app/app_services.h"
#include "app/configurator_controller.h"
#include "app/dialogs.h"
#include "engine/environment.h"
#include "engine/run_log.h"
#include "recording_console.h"
#include "recording_launcher.h"
#include "temp_dir.h"
#include "test_clock.h"
#include "ui/configurator_view.h"

#include <QSize>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QPushButton;

namespace tolvane {
class QtDialogs;
}

namespace tolvane::test {

class RecordingDialogs final : public Dialogs {
public:
    struct Box {
        QString kind;
        QString title;
        QString text;
    };
    std::vector<Box> boxes;
    bool answer_yes = false;
    std::optional<QString> file_answer;
    bool file_dialog_fails = false;
    // Called with every box as it is shown (the update tests look at the window then).
    std::function<void(const Box&)> on_box;
    // The parent of the progress dialog, which is the real one (tests watch it).
    QWidget* window = nullptr;

    void information(const QString& title, const QString& text) override { show({ "information", title, text }); }
    void critical(const QString& title, const QString& text) override { show({ "critical", title, text }); }
    void about(const QString& title, const QString& text) override { show({ "about", title, text }); }
    bool question(const QString& title, const QString& text) override
    {
        show({ "question", title, text });
        return answer_yes;
    }
    bool confirmation(const QString& title, const QString& text) override
    {
        show({ "confirmation", title, text });
        return answer_yes;
    }
    std::optional<QString> open_file_name(const QString& caption, const QString&, const QString& filter) override
    {
        show({ "open_file", caption, filter });
        if (file_dialog_fails)
            throw std::runtime_error("dialog broke");
        return file_answer;
    }
    std::unique_ptr<Progress> progress(const QString& title, const QString& label, const QString& cancel_text,
        int maximum, std::function<void()> on_cancel) override;

private:
    void show(const Box& box)
    {
        boxes.push_back(box);
        if (on_box)
            on_box(boxes.back());
    }
};

class AppHarness {
public:
    // A working directory with config/ (unless without_config) and img/.
    explicit AppHarness(bool with_config_folder = true);
    ~AppHarness();

    AppServices services();
    // Builds the controller (start-up) with the real window; the window is not shown.
    ConfiguratorController& start_up();
    // The window that start_up() built.
    ConfiguratorView& window() const;
    // A widget of the window by its object name (a test failure when there is none).
    template <typename Widget> Widget* widget(const char* name) const
    {
        auto* found = window().findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Clicks a button of the window.
    void click(const char* button) const;
    QString pane_text() const;
    std::string config_bytes() const;
    // A save refused because another program holds the file (Windows): one critical box
    // asking to close Excel, its text also the pane's last line.
    void expect_close_excel_box() const;

    TempDir dir;
    RecordingDialogs dialogs;
    // When set before start_up(), the controller gets these real message boxes (parented to
    // the window) in place of the recording ones.
    QtDialogs* real_dialogs = nullptr;
    RecordingLauncher launcher;
    TestClock clock;
    RecordingConsole console;
    RunLog run_log;
    Environment environment;
    QSize screen { 1920, 1080 };
    // Given to the controller at start-up: tests shorten the time limits, and the digest
    // tests use the real fetch.
    UpdateLimits update_limits;
    decltype(AppServices::release_notes_digest) release_notes_digest
        = [](const QString&, QObject*, std::function<void(const QString&)> done) { done(QString()); };
    std::vector<int> exits;
    std::vector<QUrl> opened_urls;
    // What a Start runs; the real service loop unless a test gives its own.
    Worker::Task task = &Worker::main;
    std::unique_ptr<ConfiguratorController> controller;

private:
    ConfiguratorView* window_ = nullptr;
    QString previous_dir_;
};

} // namespace tolvane::test
