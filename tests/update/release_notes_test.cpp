#include "update/release_notes.h"

#include "loopback_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextCodec>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace tolvane {
namespace {

using test::LoopbackServer;

const QByteArray notes_page = "<html><body><div class=\"entry-content\"><h4>1.1.0</h4><ul><li>修复</li>"
                              "<li>新增</li></ul><p>感谢 <b>大家</b></p></div></body></html>";

QString extract(const LoopbackServer& server, const QByteArray& path = "/tolvane_update_note/",
    Milliseconds limit = Milliseconds(3000))
{
    return extract_main_text(QString::fromLatin1(server.url(path)), limit);
}

TEST(ReleaseNotes, DigestOfTheServedPage)
{
    LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 200, notes_page, "Content-Type: text/html; charset=utf-8\r\n");
    });
    EXPECT_EQ(extract(server), QStringLiteral("\n1.1.0\n\n修复\n\n新增\n感谢大家\n大家"));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].path, "/tolvane_update_note/");
}

TEST(ReleaseNotes, ErrorStatusesAreFailedRequests)
{
    for (int status : { 404, 500 }) {
        LoopbackServer server([status](QTcpSocket* socket, const test::HttpRequest&) {
            // A body with a content container must not be digested.
            LoopbackServer::respond(socket, status, notes_page);
        });
        const QString text = extract(server);
        EXPECT_TRUE(text.startsWith(QStringLiteral("请求失败：服务器返回错误状态 %1 %2：")
                                        .arg(status)
                                        .arg(QString::fromLatin1(LoopbackServer::reason(status)))))
            << text.toStdString();
    }
}

TEST(ReleaseNotes, PageWithoutContainer)
{
    LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 200, "<html><body><div id=\"main\"><p>x</p></div></body></html>");
    });
    EXPECT_EQ(extract(server), QStringLiteral("无法找到主要内容。"));
}

TEST(ReleaseNotes, ServerThatNeverAnswersRunsOutOfTime)
{
    LoopbackServer server([](QTcpSocket*, const test::HttpRequest&) {});
    const QString text = extract(server, "/tolvane_update_note/", Milliseconds(200));
    EXPECT_TRUE(text.startsWith(QStringLiteral("请求失败：请求超时"))) << text.toStdString();
}

TEST(ReleaseNotes, NoServerAtAll)
{
    quint16 port = 0;
    {
        LoopbackServer closed([](QTcpSocket*, const test::HttpRequest&) {});
        port = closed.port();
    }
    const QString text = extract_main_text(QStringLiteral("http://127.0.0.1:%1/tolvane_update_note/").arg(port));
    EXPECT_EQ(text, QStringLiteral("请求失败：连接被拒绝（Connection refused）"));
}

TEST(ReleaseNotes, RedirectIsFollowed)
{
    LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest& request) {
        if (request.path == "/tolvane_update_note/")
            LoopbackServer::respond(socket, 302, "", "Location: /notes/new/\r\n");
        else
            LoopbackServer::respond(socket, 200, notes_page);
    });
    EXPECT_TRUE(extract(server).endsWith(QStringLiteral("感谢大家\n大家")));
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST(ReleaseNotes, PageInGbk)
{
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("<html><head><meta charset=\"gbk\"></head><body><div class=\"entry-content\">"
                       "<p>修复了启动问题</p></div></body></html>"));
    // Declared by the page itself, and by the response alone.
    LoopbackServer by_meta([&](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 200, gbk, "Content-Type: text/html\r\n");
    });
    EXPECT_EQ(extract(by_meta), QStringLiteral("修复了启动问题"));

    QByteArray undeclared = gbk;
    undeclared.replace("<meta charset=\"gbk\">", "");
    LoopbackServer by_header([&](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 200, undeclared, "Content-Type: text/html; charset=GB2312\r\n");
    });
    EXPECT_EQ(extract(by_header), QStringLiteral("修复了启动问题"));
}

TEST(DecodeHtml, CharsetPrecedence)
{
    const QByteArray utf8 = QStringLiteral("<p>新</p>").toUtf8();
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("<p>新</p>"));
    EXPECT_EQ(decode_html(utf8), QStringLiteral("<p>新</p>")); // nothing declared: UTF-8
    EXPECT_EQ(decode_html(gbk, "text/html; charset=\"gbk\""), QStringLiteral("<p>新</p>"));
    // The response's header wins over the page's own declaration.
    EXPECT_EQ(decode_html("<meta charset=gbk>" + utf8, "text/html; charset=utf-8"),
        QStringLiteral("<meta charset=gbk><p>新</p>"));
    // A byte-order mark wins over both.
    EXPECT_EQ(decode_html("\xEF\xBB\xBF" + utf8, "text/html; charset=gbk"), QStringLiteral("<p>新</p>"));
    // An unknown label falls back to UTF-8; broken bytes become replacement characters.
    EXPECT_EQ(decode_html(utf8 + "\xff", "text/html; charset=no-such"), QStringLiteral("<p>新</p>\uFFFD"));
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// Runs the event loop until `done` holds or ten seconds pass.
template <typename Done> void spin_until(Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ReleaseNotesInTheBackground, CallerGoesOnAndTheDigestFollows)
{
    test::LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest&) {
        test::LoopbackServer::respond(socket, 200, "<div class=\"entry-content\"><p>新版本</p></div>");
    });
    QObject context;
    std::optional<QString> digest;
    start_release_notes(QString::fromLatin1(server.url("/tolvane_update_note/")), &context,
        [&](const QString& text) { digest = text; });
    EXPECT_FALSE(digest); // nothing was waited for
    spin_until([&] { return digest.has_value(); });
    EXPECT_EQ(digest, QStringLiteral("新版本"));
}

TEST(ReleaseNotesInTheBackground, TimeLimitCoversTheWhole)
{
    test::LoopbackServer silent([](QTcpSocket*, const test::HttpRequest&) {});
    QObject context;
    std::vector<QString> answers;
    start_release_notes(
        QString::fromLatin1(silent.url("/tolvane_update_note/")), &context,
        [&](const QString& text) { answers.push_back(text); }, Milliseconds(300));
    spin_until([&] { return !answers.empty(); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].startsWith(QStringLiteral("请求失败：请求超时"))) << answers[0].toStdString();
    // The fetch's own failure, coming later, is not a second answer.
    QElapsedTimer later;
    later.start();
    while (later.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answers.size(), 1u);
}

TEST(ReleaseNotesInTheBackground, NoAnswerOnceTheContextIsGone)
{
    test::LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest&) {
        test::LoopbackServer::respond(socket, 200, "<div class=\"entry-content\"><p>x</p></div>");
    });
    bool answered = false;
    {
        QObject context;
        start_release_notes(
            QString::fromLatin1(server.url("/")), &context, [&](const QString&) { answered = true; },
            Milliseconds(300));
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace tolvane
