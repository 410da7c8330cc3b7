#include "update/http_fetch.h"

#include "loopback_server.h"
#include "raw_socket.h"
#include "redirect_chain.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace tolvane {
namespace {

using test::HttpRequest;
using test::LoopbackServer;

constexpr DownloadLimits short_limits { Milliseconds(2000), Milliseconds(300) };

QByteArray archive_bytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
    return bytes;
}

// Reads the whole body in chunks of at most 1024 bytes.
QByteArray read_all(ArchiveStream& stream, int* chunks = nullptr)
{
    QByteArray body;
    for (;;) {
        const QByteArray chunk = stream.read_chunk(1024);
        if (chunk.isEmpty())
            return body;
        EXPECT_LE(chunk.size(), 1024);
        body += chunk;
        if (chunks)
            ++*chunks;
    }
}

std::string failure_of(ArchiveStream& stream)
{
    try {
        stream.open();
        read_all(stream);
    } catch (const NetworkError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(ArchiveStream, ReadsTheBodyInChunksOfAtMost1024Bytes)
{
    const QByteArray archive = archive_bytes(5000);
    LoopbackServer server([&](QTcpSocket* socket, const HttpRequest&) {
        LoopbackServer::respond(socket, 200, archive, "Content-Type: application/zip\r\n");
    });
    ArchiveStream stream(QUrl(QString::fromLatin1(server.url("/dl/a.zip"))), short_limits, true);
    stream.open();
    EXPECT_EQ(stream.total_size(), 5000);
    int chunks = 0;
    EXPECT_EQ(read_all(stream, &chunks), archive);
    EXPECT_GE(chunks, 5);
    // The announced length is the length of the bytes written: no transparent decompression.
    EXPECT_TRUE(server.requests.at(0).head.contains("Accept-Encoding: identity"));
}

TEST(ArchiveStream, AbortStopsAfterTheChunkInHand)
{
    const QByteArray archive = archive_bytes(5000);
    LoopbackServer server([&](QTcpSocket* socket, const HttpRequest&) {
        LoopbackServer::respond(socket, 200, archive, "Content-Type: application/zip\r\n");
    });
    ArchiveStream stream(QUrl(QString::fromLatin1(server.url("/dl/a.zip"))), short_limits, true);
    stream.open();
    EXPECT_EQ(stream.read_chunk(1024), archive.left(1024));
    // What the stream took from the client beyond that chunk is not handed out any more.
    stream.abort();
    EXPECT_TRUE(stream.ready());
    EXPECT_TRUE(stream.read_chunk(1024).isEmpty());
}

TEST(ArchiveStream, ErrorStatusIsAFailureWithTheStatus)
{
    for (int status : { 404, 500 }) {
        LoopbackServer server([status](QTcpSocket* socket, const HttpRequest&) {
            LoopbackServer::respond(socket, status, "<html>error page with a length</html>");
        });
        ArchiveStream stream(QUrl(QString::fromLatin1(server.url("/dl/a.zip"))), short_limits, true);
        const std::string failure = failure_of(stream);
        EXPECT_NE(failure.find("服务器返回错误状态 " + std::to_string(status)), std::string::npos) << failure;
    }
}

TEST(ArchiveStream, SizeIsZeroWithoutContentLength)
{
    const QByteArray archive = archive_bytes(3000);
    const struct {
        const char* name;
        std::function<void(QTcpSocket*)> answer;
    } cases[] = {
        { "until_close", [&](QTcpSocket* socket) { LoopbackServer::respond(socket, 200, archive, "", false); } },
        { "chunked",
            [&](QTcpSocket* socket) {
                socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
                socket->write(QByteArray::number(archive.size(), 16) + "\r\n" + archive + "\r\n0\r\n\r\n");
            } },
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](QTcpSocket* socket, const HttpRequest&) { c.answer(socket); });
        ArchiveStream stream(QUrl(QString::fromLatin1(server.url("/a.zip"))), short_limits, true);
        stream.open();
        EXPECT_EQ(stream.total_size(), 0) << c.name;
    }
}

TEST(ArchiveStream, BodyCutOffAfterSomeData)
{
    LoopbackServer server([](QTcpSocket* socket, const HttpRequest&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + archive_bytes(3000));
        socket->disconnectFromHost();
    });
    ArchiveStream stream(QUrl(QString::fromLatin1(server.url("/a.zip"))), short_limits, true);
    stream.open();
    QByteArray received;
    try {
        for (QByteArray chunk; !(chunk = stream.read_chunk(1024)).isEmpty();)
            received += chunk;
        ADD_FAILURE() << "a short body ended normally";
    } catch (const NetworkError&) {
    }
    EXPECT_EQ(received, archive_bytes(3000));
}

TEST(ArchiveStream, TimeLimits)
{
    // No answer at all: the connect limit. Head, then nothing, or a byte at a time: a stall.
    LoopbackServer silent([](QTcpSocket*, const HttpRequest&) {});
    ArchiveStream never(
        QUrl(QString::fromLatin1(silent.url("/a.zip"))), { Milliseconds(200), Milliseconds(5000) }, true);
    EXPECT_NE(failure_of(never).find("连接超时（0.2 秒内没有应答）"), std::string::npos);

    LoopbackServer stalling([](QTcpSocket* socket, const HttpRequest&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + archive_bytes(2048));
    });
    ArchiveStream stalled(QUrl(QString::fromLatin1(stalling.url("/a.zip"))), short_limits, true);
    EXPECT_NE(failure_of(stalled).find("下载停滞（0.3 秒内没有收到数据）"), std::string::npos);

    // One byte every 40 ms for 3 s at most: never silent for long, but far too slow.
    LoopbackServer trickling([](QTcpSocket* socket, const HttpRequest&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 75\r\n\r\n");
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("z"); });
        timer->start(40);
    });
    ArchiveStream trickled(QUrl(QString::fromLatin1(trickling.url("/a.zip"))), short_limits, true);
    const std::string failure = failure_of(trickled);
    EXPECT_NE(failure.find("下载停滞（0.3 秒内只收到"), std::string::npos) << failure;
}

TEST(ArchiveStream, OnlyHttpsOrLoopbackHttpUnderTheOverride)
{
    LoopbackServer server([](QTcpSocket* socket, const HttpRequest&) { LoopbackServer::respond(socket, 200, "x"); });
    ArchiveStream without_override(QUrl(QString::fromLatin1(server.url("/a.zip"))), short_limits, false);
    EXPECT_NE(failure_of(without_override).find("不是 HTTPS 地址"), std::string::npos);
    EXPECT_TRUE(server.requests.empty());

    const struct {
        const char* url;
        bool loopback_http;
        bool allowed;
    } cases[] = {
        { "https://www.tolvane.com/dl/a.zip", false, true },
        { "HTTPS://www.tolvane.com/a.zip", false, true },
        { "http://www.tolvane.com/dl/a.zip", false, false },
        { "http://www.tolvane.com/dl/a.zip", true, false },
        { "http://127.0.0.1:8080/a.zip", true, true },
        { "http://127.0.0.1:8080/a.zip", false, false },
        { "http://127.8.0.1/a.zip", true, true },
        { "http://[::1]:80/a.zip", true, true },
        { "http://localhost/a.zip", true, true },
        { "http://192.168.1.2/a.zip", true, false },
        { "ftp://127.0.0.1/a.zip", true, false },
        { "file:///tmp/a.zip", true, false },
        { "", true, false },
        { "Brenmor_1.1.0.zip", true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive_url_allowed(QUrl(QString::fromLatin1(c.url)), c.loopback_http), c.allowed) << c.url;
}

TEST(ArchiveStream, RoomForADownloadKeepsAMargin)
{
    constexpr qint64 mb = 1024 * 1024;
    const struct {
        qint64 size;
        std::uintmax_t available;
        bool room;
    } cases[] = {
        { 2048 * mb, 64 * mb, false }, // the disk would fill
        { 10 * mb, 100 * mb, true },
        { 100 * mb, 110 * mb, false }, // fits, but leaves less than 16 MB
        { 100 * mb, 116 * mb, true },
        { 6400 * mb, 6490 * mb, false }, // the margin of a large archive is 1/64 of it
        { 6400 * mb, 6500 * mb, true },
        { std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(room_for_download(c.size, c.available), c.room) << c.size << " in " << c.available;
}

// Every hop is checked by the archive's rule, up to ten of them; product sites and CDNs
// commonly redirect twice (site, CDN, edge).
TEST(ArchiveStream, RedirectsAreCheckedHopByHop)
{
    test::RedirectChain site("archive");
    for (const auto& c : site.cases()) {
        SCOPED_TRACE(c.url.toString().toStdString());
        ArchiveStream stream(c.url, short_limits, true);
        if (!c.failure) {
            stream.open();
            EXPECT_EQ(stream.total_size(), 7);
            EXPECT_EQ(read_all(stream), "archive");
        } else {
            const std::string failure = failure_of(stream);
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        }
    }
}

// A server on its own thread that sends as fast as the client's network stack accepts, so
// a client that buffered without bound would let it run far ahead of the reader.
class EagerSender {
public:
    explicit EagerSender(qint64 total)
        : total_(total)
        , listener_(1)
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~EagerSender()
    {
        listener_.stop();
        thread_.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/big.zip").arg(listener_.port())); }
    qint64 sent() const { return sent_; }

private:
    void serve()
    {
        test::RawConnection connection = listener_.accept();
        if (!connection.valid())
            return;
        char request[4096];
        (void)connection.recv(request, sizeof request);
        (void)connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total_) + "\r\n\r\n");
        const std::string block(64 * 1024, 'z');
        while (sent_ < total_) {
            const auto n = connection.send(
                block.data(), static_cast<std::size_t>(std::min<qint64>(block.size(), total_ - sent_)));
            if (n <= 0)
                break;
            sent_ += n;
        }
    }

    qint64 total_;
    test::RawListener listener_;
    std::atomic<qint64> sent_ { 0 };
    std::thread thread_;
};

// The body is never held whole: the sender gets only a bounded distance ahead of what the
// reader has taken, however large the archive.
TEST(ArchiveStream, LargeArchiveIsStreamedWithBoundedBuffering)
{
    constexpr qint64 total = 48LL * 1024 * 1024;
    EagerSender sender(total);
    ArchiveStream stream(sender.url(), { Milliseconds(5000), Milliseconds(5000) }, true);
    stream.open();
    ASSERT_EQ(stream.total_size(), total);
    qint64 consumed = 0;
    qint64 largest_lead = 0;
    int chunks = 0;
    for (QByteArray chunk; !(chunk = stream.read_chunk(1024)).isEmpty();) {
        consumed += chunk.size();
        largest_lead = std::max(largest_lead, sender.sent() - consumed);
        // A reader slower than loopback, as one that repaints a dialog per chunk is.
        if (++chunks % 64 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(consumed, total);
    EXPECT_LT(largest_lead, 16LL * 1024 * 1024);
}

} // namespace
} // namespace tolvane
