#include "app_harness.h"

#include "platform/error.h"
#include "ui/qt_dialogs.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

namespace tolvane::test {

std::unique_ptr<Progress> RecordingDialogs::progress(const QString& title, const QString& label,
    const QString& cancel_text, int maximum, std::function<void()> on_cancel)
{
    return QtDialogs(window).progress(title, label, cancel_text, maximum, std::move(on_cancel));
}

AppHarness::AppHarness(bool with_config_folder)
    : run_log(dir / "log", clock)
    , environment { clock, console, launcher, [] { return std::vector<std::string> {}; }, run_log,
        [](const std::string& address, MessageSink&) -> std::unique_ptr<Device> {
            throw DeviceError("no device in the window's tests: " + address);
        } }
    , previous_dir_(QDir::currentPath())
{
    if (with_config_folder)
        std::filesystem::create_directories(dir / "config");
    // The pictures are a nicety here; a test run as another user may not reach the sources.
    std::error_code ignored;
    std::filesystem::copy(std::filesystem::path(TOLVANE_SOURCE_DIR) / "assets" / "img", dir / "img", ignored);
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
}

AppHarness::~AppHarness()
{
    controller.reset();
    QDir::setCurrent(previous_dir_);
}

AppServices AppHarness::services()
{
    return AppServices {
        .environment = environment,
        .dialogs = real_dialogs ? static_cast<Dialogs&>(*real_dialogs) : dialogs,
        .screen_size = [this] { return screen; },
        .release_notes_digest = release_notes_digest,
        .executable_path = [] { return QStringLiteral("/opt/tolvane/tolvane"); },
        .arguments =
            [] {
                return QStringList { QStringLiteral("-style"), QStringLiteral("fusion") };
            },
        .open_url = [this](const QUrl& url) { opened_urls.push_back(url); },
        .exit_now = [this](int status) { exits.push_back(status); },
        .update_limits = update_limits,
    };
}

ConfiguratorController& AppHarness::start_up()
{
    controller = std::make_unique<ConfiguratorController>(
        services(),
        [this](ConfiguratorController& c) {
            auto view = std::make_unique<ConfiguratorView>(c);
            window_ = view.get();
            dialogs.window = view.get();
            if (real_dialogs)
                real_dialogs->set_parent(view.get());
            return view;
        },
        task);
    return *controller;
}

ConfiguratorView& AppHarness::window() const
{
    if (!window_)
        throw std::logic_error("start_up() first");
    return *window_;
}

void AppHarness::click(const char* button) const
{
    QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
}

QString AppHarness::pane_text() const
{
    return widget<QPlainTextEdit>("output_text_edit")->toPlainText();
}

std::string AppHarness::config_bytes() const
{
    return read_file(dir / "config" / "config.ini");
}

void AppHarness::expect_close_excel_box() const
{
    const QString text = QStringLiteral("错误提示：保存配置前请先关闭Excel打开的配置文件。");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "critical");
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("发生错误"));
    EXPECT_EQ(dialogs.boxes[0].text, text);
    EXPECT_TRUE(pane_text().endsWith(text));
}

} // namespace tolvane::test
