// tolvane-sitesim: a stand-in for the product site on loopback, for the demo and the
// end-to-end tests. It serves the release-notes page, the update document and a release
// archive (a real zip), and answers 404 to anything else. Point the program at it with
// TOLVANE_SITE_URL=http://127.0.0.1:PORT.
//
//   tolvane-sitesim [--port N] [--version V] [--notes FILE] [--archive-size BYTES] [--rate KIB_PER_S]
//
// --port 0 (the default) takes any free port. The first line on standard output is
// "sitesim: http://127.0.0.1:PORT", printed once the server listens.
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <zip.h>

namespace {

const char* const default_notes = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Tolvane 更新日志</title></head>
<body><header><nav><p>首页 | 快速教程 | 常见问题</p></nav></header>
<main><article><div class="entry-content">
<h4>Tolvane %1</h4>
<ul><li>自动回复支持按关键词发送相册图片</li><li>修复朋友圈点赞偶尔停在第一条的问题</li></ul>
<p>感谢各位用户的反馈，<strong>请及时更新</strong>。</p>
<h4>Tolvane 1.0.0</h4>
<ul><li>首个正式版本</li></ul>
</div></article></main>
<footer><p>版权所有</p></footer></body></html>
)";

struct Site {
    QByteArray version;
    QByteArray notes;
    QByteArray archive_path;
    QByteArray archive;
    int rate_kib = 0;
    quint16 port = 0;
};

// A stored (uncompressed) zip with a read-me and `padding` bytes of filler, so the
// download is a real archive of about the asked size.
QByteArray make_archive(const QByteArray& version, qint64 padding)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("archive.zip")));
    int error = 0;
    zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    // The buffers must outlive zip_close(), which reads them.
    const QByteArray readme = "Tolvane " + version + " (stand-in release archive)\n";
    const QByteArray filler(static_cast<int>(std::clamp<qint64>(padding, 0, qint64(1) << 30)), 'T');
    const auto add = [&](const char* name, const QByteArray& bytes) {
        zip_source_t* source = zip_source_buffer(zip, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
        if (index >= 0)
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    };
    add("README.txt", readme);
    add("filler.bin", filler);
    zip_close(zip);
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray response_head(int status, const char* reason, const QByteArray& type, qint64 length)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

void send_whole(QTcpSocket* socket, int status, const char* reason, const QByteArray& type, const QByteArray& body)
{
    socket->write(response_head(status, reason, type, body.size()) + body);
    socket->disconnectFromHost();
}

// Sends the archive at the configured rate, so the progress dialog of the demo has time
// to show; at rate 0 as fast as the client takes it, a piece whenever the last one is
// nearly out (the whole archive is never queued at once).
void send_archive(QTcpSocket* socket, const Site& site)
{
    socket->write(response_head(200, "OK", "application/zip", site.archive.size()));
    auto offset = std::make_shared<qint64>(0);
    constexpr qint64 queued = 256 * 1024;
    const auto send = [socket, offset, &site](qint64 most) {
        if (*offset >= site.archive.size() || socket->bytesToWrite() > queued)
            return;
        const qint64 n = std::min(most, site.archive.size() - *offset);
        socket->write(site.archive.constData() + *offset, n);
        *offset += n;
        if (*offset >= site.archive.size())
            socket->disconnectFromHost();
    };
    if (site.rate_kib <= 0) {
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [send] { send(queued); });
        send(queued);
        return;
    }
    auto* timer = new QTimer(socket);
    const qint64 per_tick = site.rate_kib * 1024LL / 20;
    QObject::connect(timer, &QTimer::timeout, socket, [send, per_tick] { send(per_tick); });
    timer->start(50);
}

void answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& path, const Site& site)
{
    std::fprintf(stderr, "sitesim: %s %s\n", method.constData(), path.constData());
    if (method != "GET") {
        send_whole(socket, 405, "Method Not Allowed", "text/plain", "GET only\n");
    } else if (path == "/tolvane_update_note/") {
        send_whole(socket, 200, "OK", "text/html; charset=utf-8", site.notes);
    } else if (path == "/dl/check-for-update-tolvane.json") {
        const QByteArray document = R"({"versions": [
  {"version": "1.0.0", "release_notes": "2026-01-15", "file_size": "35.1 MB",
   "download_url": "http://127.0.0.1:)"
            + QByteArray::number(site.port) + R"(/dl/Brenmor_1.0.0.zip"},
  {"version": ")"
            + site.version + R"(", "release_notes": "2026-03-01", "file_size": ")"
            + QByteArray::number(static_cast<double>(site.archive.size()) / (1024.0 * 1024.0), 'f', 1) + R"( MB",
   "download_url": "http://127.0.0.1:)"
            + QByteArray::number(site.port) + site.archive_path + R"("}
]}
)";
        send_whole(socket, 200, "OK", "application/json", document);
    } else if (path == site.archive_path) {
        send_archive(socket, site);
    } else if (path == "/tolvane_guide/" || path == "/brenmor-faq/") {
        send_whole(socket, 200, "OK", "text/html; charset=utf-8",
            "<html><body><div class=\"entry-content\"><p>Tolvane 帮助页面（本地替身站点）</p></div></body></html>");
    } else {
        send_whole(socket, 404, "Not Found", "text/html", "<html><body><p>404 Not Found</p></body></html>");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in product site for Tolvane on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption port_option(
        QStringLiteral("port"), QStringLiteral("Port (0: any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption version_option(QStringLiteral("version"), QStringLiteral("Newest version offered."),
        QStringLiteral("V"), QStringLiteral("1.1.0"));
    const QCommandLineOption notes_option(
        QStringLiteral("notes"), QStringLiteral("Serve this file as the release notes."), QStringLiteral("FILE"));
    const QCommandLineOption size_option(QStringLiteral("archive-size"), QStringLiteral("Filler bytes in the archive."),
        QStringLiteral("BYTES"), QStringLiteral("4194304"));
    const QCommandLineOption rate_option(QStringLiteral("rate"),
        QStringLiteral("Archive speed in KiB/s (0: as fast as the client reads)."), QStringLiteral("KIB_PER_S"),
        QStringLiteral("1024"));
    parser.addOptions({ port_option, version_option, notes_option, size_option, rate_option });
    parser.process(app);

    static Site site;
    site.version = parser.value(version_option).toUtf8();
    site.archive_path = "/dl/Brenmor_" + QUrl::toPercentEncoding(QString::fromUtf8(site.version)) + ".zip";
    site.rate_kib = parser.value(rate_option).toInt();
    if (parser.isSet(notes_option)) {
        QFile notes(parser.value(notes_option));
        if (!notes.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "sitesim: cannot read %s\n", qPrintable(parser.value(notes_option)));
            return 2;
        }
        site.notes = notes.readAll();
    } else {
        site.notes = QString::fromUtf8(default_notes).arg(QString::fromUtf8(site.version)).toUtf8();
    }
    site.archive = make_archive(site.version, parser.value(size_option).toLongLong());
    if (site.archive.isEmpty()) {
        std::fprintf(stderr, "sitesim: cannot build the archive\n");
        return 2;
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(parser.value(port_option).toUInt()))) {
        std::fprintf(stderr, "sitesim: cannot listen: %s\n", qPrintable(server.errorString()));
        return 2;
    }
    site.port = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                if (buffer->contains("\r\n\r\n"))
                    return;
                *buffer += socket->readAll();
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buffer->size() > 64 * 1024)
                        socket->abort();
                    return;
                }
                const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
                answer(socket, first.value(0), first.value(1), site);
            });
        }
    });
    std::printf("sitesim: http://127.0.0.1:%u\n", site.port);
    std::fflush(stdout);
    return QCoreApplication::exec();
}
