// The update check driven through the window's signal, against a stand-in product site on
// loopback, with the dialogs answered by the recording seam.
#include "app_harness.h"
#include "loopback_server.h"
#include "ui/configurator_view.h"
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::AppHarness;
using test::SiteRoutes;

const QByteArray document_path = "/dl/check-for-update-tolvane.json";

QByteArray document(const QByteArray& version, const QByteArray& download_url = "https://site/dl/a.zip")
{
    return R"({"versions": [{"version": ")" + version + R"(", "release_notes": "2026-03-01", "file_size": 36909875,
               "download_url": ")"
        + download_url + R"("}]})";
}

QString confirmation_for(const QString& version)
{
    return QStringLiteral("发现版本 ") + version
        + QStringLiteral("可供下载，是否下载此版本？\n更新时间：2026-03-01 \n完整包大小：36909875\n\n"
                         "点击“是”开始后台下载，耐心等待下载完成提醒。\n"
                         "注意：下载完成后，需在程序根目录找到下载包，解压后覆盖旧版本目录完成更新。");
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.environment.settings.site_url = site.server.url().toStdString();
        harness.update_limits.check = Milliseconds(500);
        controller = &harness.start_up();
    }
    void check() { emit harness.window().check_for_update_signal(); }
    QString last_pane_line() const { return harness.pane_text().split('\n').last(); }

    SiteRoutes site;
    AppHarness harness;
    ConfiguratorController* controller = nullptr;
};

TEST_F(UpdateCheck, SameVersionIsReportedAndNothingOffered)
{
    site.serve(document_path, 200, document("1.0.0"));
    check();
    EXPECT_EQ(last_pane_line(), QStringLiteral("没有发现更新的版本 ^_^"));
    ASSERT_EQ(harness.dialogs.boxes.size(), 1u);
    const auto& box = harness.dialogs.boxes[0];
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.title, QStringLiteral("检查更新"));
    EXPECT_EQ(box.text, QStringLiteral("当前已经是最新版本。"));
    EXPECT_EQ(controller->latest_version(), QStringLiteral("1.0.0"));
    EXPECT_TRUE(controller->download_url().isEmpty()); // nothing to download
}

TEST_F(UpdateCheck, AnyDifferentVersionIsOffered)
{
    for (const char* version : { "0.9.0", "1.0.0 ", "1.1.0" }) {
        harness.dialogs.boxes.clear();
        site.serve(document_path, 200, document(version, "https://site/dl/Brenmor_x.zip"));
        check();
        const QString v = QString::fromLatin1(version);
        EXPECT_EQ(last_pane_line(), QStringLiteral("服务器版本：") + v + QStringLiteral(", 当前版本：1.0.0)"));
        ASSERT_EQ(harness.dialogs.boxes.size(), 1u) << version;
        const auto& box = harness.dialogs.boxes[0];
        EXPECT_EQ(box.kind, "confirmation");
        EXPECT_EQ(box.title, QStringLiteral("确认"));
        EXPECT_EQ(box.text, confirmation_for(v));
        EXPECT_EQ(controller->latest_version(), v);
        EXPECT_EQ(controller->download_url(), QStringLiteral("https://site/dl/Brenmor_x.zip"));
    }
}

TEST_F(UpdateCheck, OnlyTheLastEntryCounts)
{
    site.serve(document_path, 200, R"({"versions": [
        {"version": "1.0.0", "release_notes": "a", "file_size": "1", "download_url": "https://site/1.0.0.zip"},
        {"version": "1.2.0", "release_notes": "b", "file_size": "35.2 MB", "download_url": "https://site/1.2.0.zip"}]})");
    check();
    EXPECT_EQ(controller->latest_version(), QStringLiteral("1.2.0"));
    EXPECT_EQ(controller->download_url(), QStringLiteral("https://site/1.2.0.zip"));
    ASSERT_EQ(harness.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(harness.dialogs.boxes[0].text.contains(QStringLiteral("更新时间：b \n完整包大小：35.2 MB\n")));
}

TEST_F(UpdateCheck, AnswerNoEndsTheCheckAndALaterCheckSetsBothAnew)
{
    site.serve(document_path, 200, document("1.1.0", "https://site/1.1.0.zip"));
    check();
    EXPECT_EQ(harness.dialogs.boxes.size(), 1u);
    EXPECT_EQ(site.server.requests.size(), 1u); // no download
    site.serve(document_path, 200, document("1.2.0", "https://site/1.2.0.zip"));
    check();
    EXPECT_EQ(controller->latest_version(), QStringLiteral("1.2.0"));
    EXPECT_EQ(controller->download_url(), QStringLiteral("https://site/1.2.0.zip"));
}

TEST_F(UpdateCheck, ServerTextsAreNotTemplates)
{
    site.serve(document_path, 200, R"({"versions": [{"version": "%2", "release_notes": "%1 %3",
        "file_size": "%1", "download_url": "https://site/a.zip"}]})");
    check();
    EXPECT_EQ(last_pane_line(), QStringLiteral("服务器版本：%2, 当前版本：1.0.0)"));
    ASSERT_EQ(harness.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(harness.dialogs.boxes[0].text.startsWith(
        QStringLiteral("发现版本 %2可供下载，是否下载此版本？\n更新时间：%1 %3 \n完整包大小：%1\n")));
}

TEST_F(UpdateCheck, FailuresLeaveTheFieldsAndShowNoBox)
{
    // An offer declined sets both.
    site.serve(document_path, 200, document("1.1.0", "https://site/kept.zip"));
    check();
    harness.dialogs.boxes.clear();
    const struct {
        const char* name;
        int status;
        QByteArray body;
        const char* line_starts;
        const char* line_has;
    } cases[] = {
        { "404_with_json_body", 404, document("1.1.0"), "无法获取更新信息：", "Not Found" },
        { "500", 500, "oops", "无法获取更新信息：", "Internal Server Error" },
        { "not_json", 200, "<html>maintenance</html>", "无法解析更新信息的 JSON 数据：", "" },
        { "json_without_versions", 200, R"({"version": "1.1.0"})", "无法解析更新信息的 JSON 数据：",
            "缺少字段 \"versions\"" },
        { "entry_without_download_url", 200,
            R"({"versions": [{"version": "1.1.0", "release_notes": "", "file_size": 1}]})",
            "无法解析更新信息的 JSON 数据：", "download_url" },
    };
    for (const auto& c : cases) {
        site.serve(document_path, c.status, c.body);
        check();
        const QString line = last_pane_line();
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.line_starts))) << c.name << ": " << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.line_has))) << c.name << ": " << line.toStdString();
        EXPECT_EQ(controller->latest_version(), QStringLiteral("1.1.0")) << c.name;
        EXPECT_EQ(controller->download_url(), QStringLiteral("https://site/kept.zip")) << c.name;
    }
    EXPECT_TRUE(harness.dialogs.boxes.empty());
    // The line waits on the run tab; the tab in front stays.
    EXPECT_EQ(harness.widget<QTabWidget>("tab_widget")->currentIndex(), 0);
}

TEST_F(UpdateCheck, SiteThatNeverAnswersRunsOutOfTime)
{
    site.routes[document_path] = [](QTcpSocket*) {};
    check();
    EXPECT_TRUE(last_pane_line().startsWith(QStringLiteral("无法获取更新信息：请求超时")))
        << last_pane_line().toStdString();
    EXPECT_TRUE(harness.dialogs.boxes.empty());
}

// The real confirmation box: over the window, no icon, Yes and No with No the default;
// Esc is not a Yes.
TEST(ConfirmationBox, NoIconDefaultNoEscapeIsNo)
{
    QWidget parent;
    QtDialogs dialogs(&parent);
    QWidget* box_parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box_parent = box->parentWidget();
        icon = box->icon();
        title = box->windowTitle();
        buttons = box->standardButtons();
        default_button = box->standardButton(box->defaultButton());
        box->reject();
    });
    EXPECT_FALSE(dialogs.confirmation(QStringLiteral("确认"), QStringLiteral("下载？")));
    EXPECT_EQ(box_parent, &parent);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(title, QStringLiteral("确认"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(default_button, QMessageBox::No);
}

// What the site writes into the boxes is shown as the text it is: no colours, pictures or
// links of the site's choosing, in the confirmation nor in the failure boxes.
TEST(ConfirmationBox, SiteTextIsShownAsPlainText)
{
    const QString dressed = QStringLiteral("<h1 style=\"color:red\">1.1.0</h1><img src=\"file:///C:/x.png\">");
    QWidget parent;
    QtDialogs dialogs(&parent);
    std::vector<std::pair<Qt::TextFormat, QString>> seen;
    const auto look = [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.emplace_back(box->textFormat(), box->text());
            box->reject();
        });
    };
    look();
    dialogs.confirmation(QStringLiteral("确认"), dressed);
    look();
    dialogs.critical(QStringLiteral("下载更新错误：0"), dressed);
    look();
    dialogs.information(QStringLiteral("更新完成"), dressed);
    look();
    dialogs.question(QStringLiteral("确认"), dressed);
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& [format, text] : seen) {
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(text, dressed);
    }
}

} // namespace
} // namespace tolvane
