// Answers made to hurt the whole-body fetch: each is refused at its limit, and the limit
// is asserted by what was read, not by time.
#include "update/failure_texts.h"
#include "update/http_fetch.h"

#include "loopback_server.h"
#include "redirect_chain.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

namespace tolvane {
namespace {

using test::LoopbackServer;
using ::testing::HasSubstr;

std::string failure_of(const QByteArray& url, qint64 max_bytes, Milliseconds limit = Milliseconds(5000))
{
    try {
        fetch_whole(QUrl(QString::fromLatin1(url)), limit, max_bytes);
    } catch (const NetworkError& failure) {
        return failure.what();
    }
    return "no failure";
}

// `size` zero bytes, gzip-compressed (a megabyte for a gigabyte).
QByteArray gzip_of_zeros(qint64 size)
{
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    for (qint64 left = size; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0 && left > 0) {
            const qint64 n = std::min<qint64>(left, zeros.size());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
            z.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, left > 0 ? Z_NO_FLUSH : Z_FINISH);
            out.append(buffer, static_cast<int>(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

TEST(FetchBounds, GzipBombIsInflatedOnlyUpToTheLimit)
{
    const QByteArray bomb = gzip_of_zeros(qint64(1) << 30);
    ASSERT_LT(bomb.size(), 2 * 1024 * 1024);
    LoopbackServer server([&](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 200, bomb, "Content-Type: text/html\r\nContent-Encoding: gzip\r\n");
    });
    EXPECT_THAT(
        failure_of(server.url("/"), release_notes_max_bytes), HasSubstr("应答内容超过 4 MB 的上限，已停止接收"));
    // The client asked for the body uncompressed.
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_THAT(server.requests[0].head.toStdString(), HasSubstr("Accept-Encoding: identity"));
}

TEST(FetchBounds, CompressedAnswerWithinTheLimitIsInflated)
{
    const QByteArray page = "<html><body><div class=\"entry-content\"><p>压缩的页面</p></div></body></html>";
    QByteArray gzip;
    {
        z_stream z {};
        deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        char buffer[4096];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(page.constData()));
        z.avail_in = static_cast<uInt>(page.size());
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, Z_FINISH);
        gzip = QByteArray(buffer, static_cast<int>(sizeof buffer - z.avail_out));
        deflateEnd(&z);
    }
    LoopbackServer server([&](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 200, gzip, "Content-Type: text/html\r\nContent-Encoding: gzip\r\n");
    });
    const Response response = fetch_whole(QUrl(QString::fromLatin1(server.url("/"))), Milliseconds(5000), 1024);
    EXPECT_EQ(response.body, page);
}

TEST(FetchBounds, EndlessBodyIsCutAtTheLimit)
{
    // The server sends 64 KB pieces for as long as the connection stays open.
    qint64 sent = 0;
    bool closed = false;
    LoopbackServer server([&](QTcpSocket* socket, const test::HttpRequest&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        QObject::connect(socket, &QTcpSocket::disconnected, [&] { closed = true; });
        QObject::connect(timer, &QTimer::timeout, socket, [socket, &sent] {
            if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 256 * 1024)
                return;
            sent += socket->write(QByteArray(64 * 1024, 'x'));
        });
        timer->start(0);
    });
    EXPECT_THAT(failure_of(server.url("/"), update_document_max_bytes), HasSubstr("应答内容超过 1 MB 的上限"));
    // What the server got onto the wire before the client hung up: the limit, plus what
    // the client's read buffer and the two sockets' buffers hold.
    EXPECT_LT(sent, 8 * 1024 * 1024);
}

TEST(FetchBounds, DeclaredLengthPastTheLimitIsRefusedBeforeTheBody)
{
    LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\nConnection: close\r\n\r\n");
    });
    EXPECT_THAT(failure_of(server.url("/"), update_document_max_bytes), HasSubstr("超过 1 MB 的上限"));
}

// The update document and the release notes follow redirects by the same rule as the
// archive: up to ten hops, HTTPS or (from a loopback site) loopback HTTP.
TEST(FetchRedirects, EveryHopIsChecked)
{
    test::RedirectChain site("{}");
    for (const auto& c : site.cases()) {
        SCOPED_TRACE(c.url.toString().toStdString());
        try {
            EXPECT_EQ(fetch_whole(c.url, Milliseconds(5000), 1024).body, "{}");
            EXPECT_EQ(c.failure, nullptr);
        } catch (const NetworkError& failure) {
            ASSERT_NE(c.failure, nullptr) << failure.what();
            EXPECT_THAT(failure.what(), HasSubstr(c.failure));
        }
    }
}

TEST(FetchBounds, AnswerThatStallsIsAStall)
{
    // The head and a little of the body, then nothing: a stall, long before the whole
    // request's time limit.
    LoopbackServer server([](QTcpSocket* socket, const test::HttpRequest&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"versions\"");
    });
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        fetch_whole(QUrl(QString::fromLatin1(server.url("/"))), Milliseconds(20000), 1024, Milliseconds(300));
        ADD_FAILURE() << "no failure";
    } catch (const NetworkError& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("下载停滞（0.3 秒内没有收到数据）"));
    }
    EXPECT_LT(elapsed.elapsed(), 10000);
}

TEST(FailureTexts, ChineseWithTheOriginalKept)
{
    EXPECT_EQ(network_failure_text(QNetworkReply::ConnectionRefusedError, "Connection refused", "a.example"),
        QStringLiteral("连接被拒绝（Connection refused）"));
    EXPECT_EQ(network_failure_text(QNetworkReply::HostNotFoundError, "Host www.example not found", "www.example"),
        QStringLiteral("找不到主机 www.example（Host www.example not found）"));
    EXPECT_EQ(network_failure_text(QNetworkReply::TooManyRedirectsError, "Too many redirects", ""),
        QStringLiteral("重定向次数过多（Too many redirects）"));
    // Qt's own Chinese translation is not said twice.
    EXPECT_EQ(network_failure_text(QNetworkReply::ConnectionRefusedError, QStringLiteral("连接被拒绝"), ""),
        QStringLiteral("连接被拒绝"));
    EXPECT_EQ(status_failure_text(404, "Not Found"), QStringLiteral("服务器返回错误状态 404 Not Found"));
}

TEST(FailureTexts, RealFailuresOfTheClient)
{
    quint16 port = 0;
    {
        LoopbackServer closed([](QTcpSocket*, const test::HttpRequest&) {});
        port = closed.port();
    }
    EXPECT_EQ(failure_of(QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/", 1024),
        "连接被拒绝（Connection refused）");

    LoopbackServer loop([](QTcpSocket* socket, const test::HttpRequest& request) {
        LoopbackServer::respond(socket, 302, "", "Location: " + request.path + "x\r\n");
    });
    EXPECT_THAT(failure_of(loop.url("/"), 1024), HasSubstr("重定向次数过多（超过 10 次），已停止：http://127.0.0.1:"));

    // The status wins over Qt's "server replied: Not Found", also with a JSON body.
    LoopbackServer missing([](QTcpSocket* socket, const test::HttpRequest&) {
        LoopbackServer::respond(socket, 404, R"({"versions": []})", "Content-Type: application/json\r\n");
    });
    EXPECT_THAT(failure_of(missing.url("/dl/x.json"), 1024), HasSubstr("服务器返回错误状态 404 Not Found："));
}

} // namespace
} // namespace tolvane
