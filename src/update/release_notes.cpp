#include "update/release_notes.h"

#include "formats/html_digest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace tolvane {

namespace {

QTextCodec* codec_named(QByteArray name)
{
    name = name.trimmed().toLower();
    if (name.startsWith('"') || name.startsWith('\''))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return nullptr;
    // Pages labelled GB2312 or GBK routinely hold characters only GB18030 has.
    if (name == "gb2312" || name == "gbk" || name == "x-gbk" || name == "gb_2312-80")
        name = "GB18030";
    return QTextCodec::codecForName(name);
}

QTextCodec* codec_of_content_type(const QByteArray& content_type)
{
    static const QRegularExpression charset(
        QStringLiteral(R"(charset\s*=\s*("[^"]*"|[^;\s]+))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(content_type));
    return match.hasMatch() ? codec_named(match.captured(1).toLatin1()) : nullptr;
}

QTextCodec* codec_of_meta(const QByteArray& body)
{
    // Declarations belong in the first kilobytes of the head; looking further would let
    // a "charset=" in the release notes themselves decide.
    static const QRegularExpression meta(QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9._:-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(body.left(4096)));
    return match.hasMatch() ? codec_named(match.captured(1).toLatin1()) : nullptr;
}

QTextCodec* codec_of_page(const QByteArray& body, const QByteArray& content_type)
{
    QTextCodec* codec = QTextCodec::codecForUtfText(body, nullptr);
    if (!codec)
        codec = codec_of_content_type(content_type);
    if (!codec)
        codec = codec_of_meta(body);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

} // namespace

QString decode_html(const QByteArray& body, const QByteArray& content_type)
{
    return codec_of_page(body, content_type)->toUnicode(body);
}

QString digest_of_page(const QByteArray& body, const QByteArray& content_type, bool* found)
{
    const std::string_view page(body.constData(), static_cast<std::size_t>(body.size()));
    QTextCodec* codec = codec_of_page(body, content_type);
    std::optional<std::string> digest;
    if (codec->mibEnum() == 106) {
        // UTF-8 (the usual case): the digest decodes only the part of the page it parses.
        digest = html_digest(page, digest_entry_limit, [codec](std::string_view part) {
            return codec->toUnicode(part.data(), static_cast<int>(part.size())).toUtf8().toStdString();
        });
    } else {
        const QByteArray utf8 = codec->toUnicode(body).toUtf8();
        digest = html_digest(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
    if (found)
        *found = digest.has_value();
    if (!digest)
        return QStringLiteral("无法找到主要内容。");
    return QString::fromStdString(*digest);
}

QString extract_main_text(const QString& url, Milliseconds time_limit)
{
    Response response;
    try {
        response = fetch_whole(QUrl(url), time_limit, release_notes_max_bytes);
    } catch (const NetworkError& failure) {
        return QStringLiteral("请求失败：") + QString::fromUtf8(failure.what());
    }
    return digest_of_page(response.body, response.content_type);
}

void start_release_notes(
    const QString& url, QObject* context, std::function<void(const QString&)> done, Milliseconds time_limit)
{
    // Shared by the thread, the time limit and the delivery: whichever comes first answers.
    struct Pending {
        std::function<void(const QString&)> done;
        bool answered = false;
    };
    auto pending = std::make_shared<Pending>(Pending { std::move(done) });
    const QPointer<QObject> guard(context);
    const auto answer = [pending, guard](const QString& text) {
        if (pending->answered || !guard)
            return;
        pending->answered = true;
        pending->done(text);
    };
    // The fetch's own limit is a little shorter, so a slow server is reported as the fetch's
    // time-out, with its address, and the time limit here only catches the digest.
    const Milliseconds fetch_limit = time_limit - std::min(time_limit / 10, Milliseconds(500));
    // The answer travels through the application object, which outlives `context`.
    QThread* thread = QThread::create([url, fetch_limit, answer] {
        const QString text = extract_main_text(url, fetch_limit);
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [answer, text] { answer(text); }, Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A fetch still under way when the application object goes is abandoned (its loop
    // told to quit) and waited for, so that nothing runs on while the process winds down
    // and the thread is freed with the application's children.
    QObject* application = QCoreApplication::instance();
    thread->setParent(application);
    QObject::connect(application, &QObject::destroyed, thread, [thread] {
        thread->quit();
        thread->wait();
    });
    QTimer::singleShot(time_limit, context, [answer, time_limit, url] {
        answer(QStringLiteral("请求失败：请求超时（%1 秒内没有完成）：%2")
                   .arg(static_cast<double>(time_limit.count()) / 1000.0)
                   .arg(QUrl(url).toDisplayString()));
    });
    thread->start();
}

} // namespace tolvane
