// The update download, from the operator's Yes in the update check to the completion or
// failure box, against a stand-in product site on loopback.
#include "app_harness.h"
#include "loopback_server.h"
#include "ui/configurator_view.h"
#include "zip_bytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvane {
namespace {

using test::AppHarness;
using test::LoopbackServer;
using test::read_file;
using test::SiteRoutes;
using test::write_file;

const QByteArray document_path = "/dl/check-for-update-tolvane.json";

QByteArray archive_bytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 977) & 0xFF);
    return bytes;
}

// What the progress dialog looked like the first time the event loop ran with it.
struct DialogSeen {
    QString label, title, cancel_text, style_sheet;
    int minimum = -1, maximum = -1;
    Qt::WindowModality modality = Qt::NonModal;
    QSize minimum_size, maximum_size;
    QWidget* parent = nullptr;
    int minimum_duration = 0;
};

class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.environment.settings.site_url = site.server.url().toStdString();
        harness.update_limits = { Milliseconds(1000), { Milliseconds(1000), Milliseconds(300) } };
        controller = &harness.start_up();
        harness.dialogs.answer_yes = true;
        // Looks at the window whenever events are processed during the download.
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            auto* dialog = harness.window().findChild<QProgressDialog*>();
            if (!dialog)
                return;
            if (!seen) {
                seen = DialogSeen { dialog->labelText(), dialog->windowTitle(), {}, dialog->styleSheet(),
                    dialog->minimum(), dialog->maximum(), dialog->windowModality(), dialog->minimumSize(),
                    dialog->maximumSize(), dialog->parentWidget(), dialog->minimumDuration() };
                if (auto* button = dialog->findChild<QPushButton*>())
                    seen->cancel_text = button->text();
            }
            if (show_dialog && !shown) {
                dialog->show();
                shown = true;
            }
            if (cancel_at_value > 0 && dialog->value() >= cancel_at_value && !dialog->wasCanceled()) {
                if (!value_reached.isValid())
                    value_reached.start();
                if (value_reached.elapsed() >= cancel_delay_ms)
                    dialog->findChild<QPushButton*>()->click();
            }
        });
        probe.start();
    }

    void offer(const QByteArray& version, const QByteArray& archive_path = "/dl/archive.zip")
    {
        site.serve(document_path, 200,
            R"({"versions": [{"version": ")" + version + R"(", "release_notes": "", "file_size": "1",
                       "download_url": ")"
                + site.server.url(archive_path) + R"("}]})");
    }
    void check() { emit harness.window().check_for_update_signal(); }
    std::vector<test::RecordingDialogs::Box> boxes_after_confirmation() const
    {
        auto boxes = harness.dialogs.boxes;
        EXPECT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.at(0).kind, "confirmation");
        boxes.erase(boxes.begin());
        return boxes;
    }
    std::filesystem::path file(const std::string& name) const { return harness.dir / name; }

    SiteRoutes site;
    AppHarness harness;
    ConfiguratorController* controller = nullptr;
    QTimer probe;
    std::optional<DialogSeen> seen;
    int cancel_at_value = 0;
    int cancel_delay_ms = 0; // after the value is reached (a later cancel falls into a wait)
    QElapsedTimer value_reached;
    bool show_dialog = false; // shows the dialog at once instead of after Qt's minimum duration
    bool shown = false;
};

TEST_F(UpdateDownload, SavesTheArchiveAndSaysWhere)
{
    const QByteArray archive = test::zip_bytes("release", 4800);
    offer("1.1.0");
    site.serve("/dl/archive.zip", 200, archive, "Content-Type: application/zip\r\n");
    show_dialog = true;
    bool dialog_visible_at_box = true;
    harness.dialogs.on_box = [&](const test::RecordingDialogs::Box& box) {
        if (box.kind == "information")
            dialog_visible_at_box = harness.window().findChild<QProgressDialog*>()->isVisible();
    };
    check();

    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "information");
    EXPECT_EQ(boxes[0].title, QStringLiteral("更新完成"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("更新文件\"Brenmor_1.1.0.zip\"已下载在根目录！"));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(dialog_visible_at_box); // closed before the box
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), archive.toStdString());
    EXPECT_FALSE(std::filesystem::exists(file("Brenmor_1.1.0.zip.part")));

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->label, QStringLiteral("下载中..."));
    EXPECT_EQ(seen->cancel_text, QStringLiteral("取消"));
    EXPECT_EQ(seen->title, QStringLiteral("下载进度"));
    EXPECT_EQ(seen->minimum, 0);
    EXPECT_EQ(seen->maximum, archive.size());
    EXPECT_EQ(seen->modality, Qt::WindowModal);
    EXPECT_EQ(seen->minimum_size, QSize(600, 180));
    EXPECT_EQ(seen->maximum_size, QSize(600, 180));
    EXPECT_EQ(seen->style_sheet, QStringLiteral("font-size: 16px; font-family: Microsoft YaHei, Verdana, sans-serif;"));
    EXPECT_EQ(seen->parent, &harness.window());
    EXPECT_EQ(seen->minimum_duration, 4000); // Qt's default: a short download may never show it
    // The download writes nothing to the run pane.
    EXPECT_EQ(harness.pane_text().split('\n').last(), QStringLiteral("服务器版本：1.1.0, 当前版本：1.0.0)"));
}

TEST_F(UpdateDownload, SecondDownloadReplacesTheFirst)
{
    offer("1.1.0");
    site.serve("/dl/archive.zip", 200, test::zip_bytes("first archive"));
    check();
    site.serve("/dl/archive.zip", 200, test::zip_bytes("second"));
    check();
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), test::zip_bytes("second").toStdString());
}

TEST_F(UpdateDownload, FailuresBeforeAnyDataShowTheBoxWithZeroAndNoDialog)
{
    const struct {
        const char* name;
        SiteRoutes::Answer answer;
        const char* text_has;
    } cases[] = {
        { "404_with_length", [](QTcpSocket* s) { LoopbackServer::respond(s, 404, "<html>Not Found</html>"); },
            "服务器返回错误状态 404" },
        { "500_with_length", [](QTcpSocket* s) { LoopbackServer::respond(s, 500, "<html>oops</html>"); },
            "服务器返回错误状态 500" },
        { "missing_length", [](QTcpSocket* s) { LoopbackServer::respond(s, 200, "PK\x03\x04 archive", "", false); },
            "无法获取文件大小" },
        { "zero_length", [](QTcpSocket* s) { LoopbackServer::respond(s, 200, ""); }, "无法获取文件大小" },
        { "chunked",
            [](QTcpSocket* s) {
                s->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nPK123\r\n0\r\n\r\n");
            },
            "无法获取文件大小" },
        { "never_answers", [](QTcpSocket*) {}, "连接超时" },
    };
    write_file(file("Brenmor_1.1.0.zip"), "earlier good archive");
    offer("1.1.0");
    for (const auto& c : cases) {
        harness.dialogs.boxes.clear();
        site.routes["/dl/archive.zip"] = c.answer;
        check();
        const auto boxes = boxes_after_confirmation();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].kind, "critical") << c.name;
        EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：0")) << c.name;
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.text_has)))
            << c.name << ": " << boxes[0].text.toStdString();
        EXPECT_FALSE(seen) << c.name << ": the dialog is created only once the size is known";
        EXPECT_FALSE(std::filesystem::exists(file("Brenmor_1.1.0.zip.part"))) << c.name;
        EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), "earlier good archive") << c.name;
    }
}

TEST_F(UpdateDownload, CutOffAfterSomeDataKeepsThePartAndTheEarlierArchive)
{
    write_file(file("Brenmor_1.1.0.zip"), "earlier good archive");
    offer("1.1.0");
    site.routes["/dl/archive.zip"] = [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + archive_bytes(3000));
        socket->disconnectFromHost();
    };
    check();
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "critical");
    EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：3000"));
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip.part")), archive_bytes(3000).toStdString());
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), "earlier good archive");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->maximum, 10000);
}

TEST_F(UpdateDownload, ArchiveBeyondTheDialogsIntegerRangeIsCountedInCoarserSteps)
{
    if (std::filesystem::space(harness.dir.path()).available < 6000000000ULL)
        GTEST_SKIP() << "the disk has no room for a 5 GB archive, which the download checks first";
    offer("1.1.0");
    site.routes["/dl/archive.zip"] = [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n" + archive_bytes(3000));
        socket->disconnectFromHost();
    };
    check();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->maximum, 5000000000LL / 3);
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：3000"));
}

TEST_F(UpdateDownload, StallAfterSomeDataIsAStall)
{
    offer("1.1.0");
    site.routes["/dl/archive.zip"] = [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + archive_bytes(2048));
    };
    check();
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：2048"));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("下载停滞"))) << boxes[0].text.toStdString();
}

// Product sites and CDNs commonly redirect twice or more (site, CDN, edge).
TEST_F(UpdateDownload, ArchiveBehindRedirectsIsDownloaded)
{
    const QByteArray archive = test::zip_bytes("release", 3000);
    offer("1.1.0", "/latest");
    site.serve("/latest", 302, "", "Location: /cdn/Brenmor_1.1.0.zip\r\n");
    site.serve("/cdn/Brenmor_1.1.0.zip", 301, "", "Location: " + site.server.url("/edge/a") + "\r\n");
    site.serve("/edge/a", 307, "", "Location: /edge/b\r\n");
    site.serve("/edge/b", 200, archive, "Content-Type: application/zip\r\n");
    check();
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("更新完成")) << boxes[0].text.toStdString();
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), archive.toStdString());
}

// A disk without room is said before the first byte, and no ".part" file fills it.
TEST_F(UpdateDownload, ArchiveLargerThanTheFreeSpaceIsRefusedBeforeAnyData)
{
    offer("1.1.0");
    site.routes["/dl/archive.zip"] = [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1125899906842624\r\n\r\n" + archive_bytes(3000));
    };
    check();
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "critical");
    EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：0"));
    EXPECT_TRUE(
        boxes[0].text.startsWith(QStringLiteral("磁盘空间不足：更新包有 1048576.0 GB，程序根目录所在的磁盘只剩 ")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(seen);
    EXPECT_FALSE(std::filesystem::exists(file("Brenmor_1.1.0.zip.part")));
}

TEST_F(UpdateDownload, CancelAfterTheFirstChunk)
{
    write_file(file("Brenmor_1.1.0.zip"), "earlier good archive");
    offer("1.1.0");
    site.serve("/dl/archive.zip", 200, archive_bytes(100 * 1024));
    cancel_at_value = 1;
    check();
    EXPECT_TRUE(boxes_after_confirmation().empty());
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip.part")), archive_bytes(1024).toStdString());
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), "earlier good archive");
}

TEST_F(UpdateDownload, CancelWhileTheStreamStallsEndsTheWaitAtOnce)
{
    // A read limit far above what a loaded machine needs for the whole check, so the check
    // ending well before it can only be the cancel's doing.
    harness.update_limits.download.stall = Milliseconds(30000);
    controller = &harness.start_up();
    offer("1.1.0");
    site.routes["/dl/archive.zip"] = [](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + archive_bytes(2048));
    };
    show_dialog = true;
    cancel_at_value = 2048;
    cancel_delay_ms = 200; // the stream waits for data by then
    QElapsedTimer elapsed;
    elapsed.start();
    check();
    EXPECT_LT(elapsed.elapsed(), 15000);
    EXPECT_TRUE(boxes_after_confirmation().empty());
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip.part")), archive_bytes(2048).toStdString());
    EXPECT_FALSE(std::filesystem::exists(file("Brenmor_1.1.0.zip")));
}

TEST_F(UpdateDownload, VersionTextNeverLeavesTheWorkingDirectory)
{
    std::filesystem::create_directories(harness.dir / "a" / "b");
    QDir::setCurrent(QString::fromStdString((harness.dir / "a" / "b").string()));
    offer("../../x");
    site.serve("/dl/archive.zip", 200, test::zip_bytes());
    check();
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("更新文件\"Brenmor_.._.._x.zip\"已下载在根目录！"));
    EXPECT_EQ(read_file(harness.dir / "a" / "b" / "Brenmor_.._.._x.zip"), test::zip_bytes().toStdString());
    EXPECT_FALSE(std::filesystem::exists(harness.dir / "x.zip"));
    EXPECT_FALSE(std::filesystem::exists(harness.dir / "Brenmor_x.zip"));
}

TEST_F(UpdateDownload, GzipEncodedArchiveDoesNotReplaceTheEarlierOne)
{
    // Sent compressed although the client asked for it as it is.
    write_file(file("Brenmor_1.1.0.zip"), "earlier good archive");
    const QByteArray gzip = QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + test::zip_bytes();
    offer("1.1.0");
    site.serve("/dl/archive.zip", 200, gzip, "Content-Type: application/zip\r\nContent-Encoding: gzip\r\n");
    check();
    const auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "critical");
    EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：%1").arg(gzip.size()));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("不是有效的 ZIP 压缩包（文件是 gzip 压缩的数据")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip")), "earlier good archive");
    EXPECT_EQ(read_file(file("Brenmor_1.1.0.zip.part")), gzip.toStdString());
}

TEST_F(UpdateDownload, ArchiveOverPlainHttpIsRefused)
{
    // Off loopback, even with the override; on loopback, not without it.
    site.serve(document_path, 200,
        R"({"versions": [{"version": "1.1.0", "release_notes": "", "file_size": "1",
                   "download_url": "http://downloads.example.com/Brenmor_1.1.0.zip"}]})");
    check();
    auto boxes = boxes_after_confirmation();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("下载更新错误：0"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("不是 HTTPS 地址"))) << boxes[0].text.toStdString();

    // An archive on loopback, offered with the override and declined.
    harness.dialogs.answer_yes = false;
    offer("1.1.0");
    site.serve("/dl/archive.zip", 200, "archive");
    check();
    harness.dialogs.boxes.clear();
    harness.environment.settings.site_url.clear();
    controller->download_update_with_progress();
    ASSERT_EQ(harness.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(harness.dialogs.boxes[0].text.contains(QStringLiteral("不是 HTTPS 地址")));
    EXPECT_EQ(site.requests_for("/dl/archive.zip"), 0);
    EXPECT_FALSE(std::filesystem::exists(file("Brenmor_1.1.0.zip")));
}

} // namespace
} // namespace tolvane
