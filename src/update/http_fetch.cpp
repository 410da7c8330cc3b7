#include "update/http_fetch.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tolvane {

namespace {

QString seconds_text(Milliseconds limit)
{
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

int status_of(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

QString status_failure(const QNetworkReply* reply, const QUrl& url)
{
    QString text = QStringLiteral("服务器返回错误状态 %1").arg(status_of(reply));
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text + QStringLiteral("：") + url.toDisplayString();
}

} // namespace

Response fetch_whole(const QUrl& url, Milliseconds time_limit)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timed_out = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(time_limit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (timed_out) {
        reply->abort();
        throw NetworkError(QStringLiteral("请求超时（%1 秒内没有完成）：%2")
                               .arg(seconds_text(time_limit), url.toDisplayString())
                               .toStdString());
    }
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkError(reply->errorString().toStdString());
    if (status_of(reply.get()) >= 400)
        throw NetworkError(status_failure(reply.get(), url).toStdString());
    return Response { reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() };
}

bool archive_url_allowed(const QUrl& url, bool loopback_http)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http") || !loopback_http)
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

ArchiveStream::ArchiveStream(QUrl url, DownloadLimits limits, bool loopback_http)
    : url_(std::move(url))
    , limits_(limits)
    , loopback_http_(loopback_http)
{
}

ArchiveStream::~ArchiveStream()
{
    abort();
}

void ArchiveStream::abort()
{
    aborted_ = true;
    if (reply_) {
        QNetworkReply* reply = reply_.data();
        reply_ = nullptr;
        reply->disconnect();
        reply->abort();
        // Later: this may run inside event processing that the reply takes part in.
        reply->deleteLater();
    }
    // A cancel pressed while a wait runs must end that wait now, not at its time limit.
    if (waiting_)
        waiting_->quit();
}

template <typename Done> bool ArchiveStream::wait(Done done, Milliseconds limit)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timed_out = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    QNetworkReply* reply = reply_.data();
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(limit);
    waiting_ = &loop;
    // Whatever runs meanwhile may give up on the transfer (reply_ then goes null).
    while (reply_ && !done()) {
        if (timed_out) {
            waiting_ = nullptr;
            return false;
        }
        loop.exec(wait_flags_);
    }
    waiting_ = nullptr;
    return true;
}

void ArchiveStream::fail_with_reply_error()
{
    if (!refusal_.isEmpty())
        throw NetworkError(refusal_.toStdString());
    throw NetworkError(reply_->errorString().toStdString());
}

void ArchiveStream::open()
{
    if (!archive_url_allowed(url_, loopback_http_))
        throw NetworkError(
            QStringLiteral("下载地址不是 HTTPS 地址，已拒绝下载：%1").arg(url_.toDisplayString()).toStdString());
    network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url_);
    // Every hop is checked against the same rule as the address itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The length announced must be the length written, so no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_ = network_->get(request);
    // Back-pressure: the client stops reading the socket once this much waits unread.
    reply_->setReadBufferSize(64 * 1024);
    QObject::connect(reply_.data(), &QNetworkReply::redirected, reply_.data(), [this](const QUrl& target) {
        if (archive_url_allowed(target, loopback_http_)) {
            emit reply_->redirectAllowed();
            return;
        }
        refusal_ = QStringLiteral("拒绝跟随重定向到不安全的地址：%1").arg(target.toDisplayString());
        reply_->abort();
    });

    const auto head_in = [this] {
        const int status = status_of(reply_);
        return reply_->isFinished() || (status != 0 && (status < 300 || status >= 400));
    };
    if (!wait(head_in, limits_.connect)) {
        abort();
        throw NetworkError(QStringLiteral("连接超时（%1 秒内没有应答）：%2")
                               .arg(seconds_text(limits_.connect), url_.toDisplayString())
                               .toStdString());
    }
    if (aborted_ || !reply_)
        throw NetworkError("下载已中止");
    const int status = status_of(reply_);
    if (!refusal_.isEmpty() || status == 0)
        fail_with_reply_error();
    if (status < 200 || status >= 300)
        throw NetworkError(status_failure(reply_, url_).toStdString());
    bool ok = false;
    const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    total_size_ = ok && length > 0 ? length : 0;
}

QByteArray ArchiveStream::read_chunk(qint64 max_bytes)
{
    if (aborted_ || !reply_)
        return {};
    const auto data_or_end = [this] { return reply_->bytesAvailable() > 0 || reply_->isFinished(); };
    if (!wait(data_or_end, limits_.read)) {
        abort();
        throw NetworkError(QStringLiteral("读取超时（%1 秒内没有收到数据）：%2")
                               .arg(seconds_text(limits_.read), url_.toDisplayString())
                               .toStdString());
    }
    if (aborted_ || !reply_)
        return {};
    if (reply_->bytesAvailable() > 0) {
        QByteArray chunk = reply_->read(max_bytes);
        received_ += chunk.size();
        return chunk;
    }
    if (reply_->error() != QNetworkReply::NoError)
        fail_with_reply_error();
    if (total_size_ > 0 && received_ < total_size_)
        throw NetworkError(
            QStringLiteral("下载中断：只收到 %1 字节，应有 %2 字节").arg(received_).arg(total_size_).toStdString());
    return {};
}

} // namespace tolvane
