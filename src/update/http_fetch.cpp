#include "update/http_fetch.h"

#include "formats/bounded_inflate.h"
#include "update/failure_texts.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

QString seconds_text(Milliseconds limit)
{
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

QString size_text(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 KB").arg(bytes / 1024);
}

int status_of(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

QString status_failure(const QNetworkReply* reply, const QUrl& url)
{
    return status_failure_text(
               status_of(reply), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
        + QStringLiteral("：") + url.toDisplayString();
}

// The failure of a reply that ended: an error status says more than Qt's text for it
// ("server replied: Not Found"), so it comes first.
[[noreturn]] void fail_with(const QNetworkReply* reply, const QUrl& url)
{
    if (status_of(reply) >= 400)
        throw NetworkError(status_failure(reply, url).toStdString());
    throw NetworkError(network_failure_text(reply->error(), reply->errorString(), url.host()).toStdString());
}

bool is_loopback_http(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QNetworkRequest request_for(const QUrl& url)
{
    QNetworkRequest request(url);
    // Every hop is checked here against the rule for the address itself: Qt's own policies
    // either let HTTPS lead to any other HTTPS host unchecked (NoLessSafe) or, asking for
    // each hop (UserVerified), end a chain of two or more with status 100 and no data.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Compressed bodies would be inflated by the client with no limit at all, and an
    // archive's announced length must be the length written.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

// Where a reply that is a redirect leads, resolved against `from`; nothing when it is no
// redirect. Throws NetworkError for a redirect that names no address, leads where the
// rule refuses, or is one too many.
std::optional<QUrl> redirect_target(const QNetworkReply* reply, const QUrl& from, bool loopback_http, int hops)
{
    const int status = status_of(reply);
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const QByteArray location = reply->rawHeader("Location").trimmed();
    const QUrl relative = QUrl::fromEncoded(location);
    if (location.isEmpty() || !relative.isValid())
        throw NetworkError(QStringLiteral("服务器要求重定向（状态 %1），但没有给出有效的新地址：%2")
                               .arg(status)
                               .arg(from.toDisplayString())
                               .toStdString());
    const QUrl target = from.resolved(relative);
    if (!archive_url_allowed(target, loopback_http))
        throw NetworkError(
            QStringLiteral("拒绝跟随重定向到不安全的地址：%1").arg(target.toDisplayString()).toStdString());
    if (hops >= max_redirects)
        throw NetworkError(QStringLiteral("重定向次数过多（超过 %1 次），已停止：%2")
                               .arg(max_redirects)
                               .arg(target.toDisplayString())
                               .toStdString());
    return target;
}

QString stall_text(Milliseconds limit, qint64 bytes, const QUrl& url)
{
    const QString what = bytes == 0 ? QStringLiteral("没有收到数据") : QStringLiteral("只收到 %1 字节").arg(bytes);
    return QStringLiteral("下载停滞（%1 秒内%2）：%3").arg(seconds_text(limit), what, url.toDisplayString());
}

// A body taken in as it arrives, inflated when the server compressed it all the same,
// and refused once it passes its limit.
class BoundedBody {
public:
    BoundedBody(qint64 max_bytes, QUrl url)
        : max_bytes_(max_bytes)
        , url_(std::move(url))
    {
    }

    // At the response head: a declared length past the limit is refused before any body.
    void head(const QNetworkReply* reply)
    {
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        coding_ = coding;
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && coding.isEmpty() && length > max_bytes_)
            too_large();
    }

    void take(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        const std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (coding_.isEmpty() || coding_ == "identity") {
            if (static_cast<qint64>(body_.size()) + bytes.size() > max_bytes_)
                too_large();
            body_.append(data);
            return;
        }
        if (!inflater_) {
            if (coding_ != "gzip" && coding_ != "x-gzip" && coding_ != "deflate")
                throw NetworkError(QStringLiteral("服务器使用了无法识别的压缩方式 %1：%2")
                                       .arg(QString::fromLatin1(coding_), url_.toDisplayString())
                                       .toStdString());
            inflater_
                = std::make_unique<BoundedInflater>(coding_ == "deflate" ? ContentCoding::deflate : ContentCoding::gzip,
                    static_cast<std::size_t>(max_bytes_));
        }
        try {
            inflater_->feed(data, body_);
        } catch (const FormatError& failure) {
            if (inflater_->produced() + 16 * 1024 > static_cast<std::size_t>(max_bytes_))
                too_large();
            throw NetworkError(QStringLiteral("服务器发来的压缩数据已损坏（%1）：%2")
                                   .arg(QString::fromUtf8(failure.what()), url_.toDisplayString())
                                   .toStdString());
        }
    }

    QByteArray bytes() const { return QByteArray::fromStdString(body_); }

private:
    [[noreturn]] void too_large() const
    {
        throw NetworkError(QStringLiteral("应答内容超过 %1 的上限，已停止接收：%2")
                               .arg(size_text(max_bytes_), url_.toDisplayString())
                               .toStdString());
    }

    qint64 max_bytes_;
    QUrl url_;
    QByteArray coding_;
    std::unique_ptr<BoundedInflater> inflater_;
    std::string body_;
};

} // namespace

Response fetch_whole(const QUrl& url, Milliseconds time_limit, qint64 max_bytes, Milliseconds stall_limit)
{
    const bool loopback_http = is_loopback_http(url);
    QNetworkAccessManager network;
    QElapsedTimer elapsed;
    elapsed.start();
    QUrl current = url;
    for (int hops = 0;; ++hops) {
        std::unique_ptr<QNetworkReply> reply(network.get(request_for(current)));
        reply->setReadBufferSize(64 * 1024);
        BoundedBody body(max_bytes, current);
        bool redirect = false;
        QString refusal; // set when the body is refused; the reply is then abandoned
        const auto guarded = [&](auto step) {
            if (!refusal.isEmpty())
                return;
            try {
                step();
            } catch (const NetworkError& failure) {
                refusal = QString::fromUtf8(failure.what());
                reply->abort();
            }
        };
        QEventLoop loop;
        QTimer timer, stall;
        timer.setSingleShot(true);
        stall.setSingleShot(true);
        bool timed_out = false, stalled = false;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timed_out = true;
            loop.quit();
        });
        QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
            stalled = true;
            loop.quit();
        });
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            stall.start(stall_limit);
            redirect = status_of(reply.get()) >= 300 && status_of(reply.get()) < 400;
            if (!redirect)
                guarded([&] { body.head(reply.get()); });
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
            stall.start(stall_limit);
            // A redirect's own body is never wanted.
            if (redirect)
                reply->readAll();
            else
                guarded([&] { body.take(reply->readAll()); });
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        timer.start(std::max(Milliseconds(0), time_limit - Milliseconds(elapsed.elapsed())));
        stall.start(stall_limit);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!refusal.isEmpty())
            throw NetworkError(refusal.toStdString());
        if (timed_out || stalled) {
            reply->abort();
            if (stalled)
                throw NetworkError(stall_text(stall_limit, 0, current).toStdString());
            throw NetworkError(QStringLiteral("请求超时（%1 秒内没有完成）：%2")
                                   .arg(seconds_text(time_limit), current.toDisplayString())
                                   .toStdString());
        }
        if (const auto target = redirect_target(reply.get(), current, loopback_http, hops)) {
            current = *target;
            continue;
        }
        if (reply->error() != QNetworkReply::NoError || status_of(reply.get()) >= 400)
            fail_with(reply.get(), current);
        body.take(reply->readAll());
        return Response { body.bytes(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() };
    }
}

bool archive_url_allowed(const QUrl& url, bool loopback_http)
{
    if (url.scheme().toLower() == QLatin1String("https"))
        return !url.host().isEmpty();
    return loopback_http && is_loopback_http(url);
}

bool room_for_download(qint64 size, std::uintmax_t available)
{
    const auto needed = static_cast<std::uintmax_t>(std::max<qint64>(size, 0));
    const std::uintmax_t margin = std::max<std::uintmax_t>(needed / 64, 16 * 1024 * 1024);
    return available >= needed && available - needed >= margin;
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
    window_.clear();
    taken_ = 0;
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
    // Most reads of a fast transfer find their data waiting: no loop to set up for them.
    if (!reply_ || done())
        return true;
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

void ArchiveStream::send(const QUrl& url)
{
    current_ = url;
    reply_ = network_->get(request_for(url));
    // Back-pressure: the client stops reading the socket once this much waits unread.
    reply_->setReadBufferSize(archive_read_window);
}

void ArchiveStream::open()
{
    if (!archive_url_allowed(url_, loopback_http_))
        throw NetworkError(
            QStringLiteral("下载地址不是 HTTPS 地址，已拒绝下载：%1").arg(url_.toDisplayString()).toStdString());
    network_ = std::make_unique<QNetworkAccessManager>();
    QElapsedTimer connecting;
    connecting.start();
    send(url_);
    for (int hops = 0;; ++hops) {
        const auto head_in = [this] { return reply_->isFinished() || status_of(reply_) != 0; };
        if (!wait(head_in, std::max(Milliseconds(0), limits_.connect - Milliseconds(connecting.elapsed())))) {
            abort();
            throw NetworkError(QStringLiteral("连接超时（%1 秒内没有应答）：%2")
                                   .arg(seconds_text(limits_.connect), current_.toDisplayString())
                                   .toStdString());
        }
        if (aborted_ || !reply_)
            throw NetworkError("下载已中止");
        // A failure after the head (a body cut off) is the reads' to tell, after the data.
        if (status_of(reply_) == 0)
            fail_with(reply_, current_);
        const auto target = redirect_target(reply_, current_, loopback_http_, hops);
        if (!target)
            break;
        QNetworkReply* done = reply_.data();
        done->disconnect();
        done->abort();
        done->deleteLater();
        send(*target);
    }
    const int status = status_of(reply_);
    if (status < 200 || status >= 300)
        throw NetworkError(status_failure(reply_, current_).toStdString());
    bool ok = false;
    const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    total_size_ = ok && length > 0 ? length : 0;
    stall_window_.start();
    received_in_window_ = 0;
}

void ArchiveStream::check_stall()
{
    if (stall_window_.elapsed() < limits_.stall.count())
        return;
    if (received_in_window_ < stall_min_bytes) {
        const qint64 got = received_in_window_;
        abort();
        throw NetworkError(stall_text(limits_.stall, got, current_).toStdString());
    }
    stall_window_.start();
    received_in_window_ = 0;
}

QByteArray ArchiveStream::take(qint64 max_bytes)
{
    const auto size = static_cast<int>(std::min<qint64>(max_bytes, window_.size() - taken_));
    QByteArray chunk(window_.constData() + taken_, size);
    taken_ += size;
    return chunk;
}

bool ArchiveStream::ready() const
{
    return aborted_ || !reply_ || taken_ < window_.size() || reply_->bytesAvailable() > 0 || reply_->isFinished();
}

QByteArray ArchiveStream::read_chunk(qint64 max_bytes)
{
    if (aborted_ || !reply_)
        return {};
    if (taken_ < window_.size())
        return take(max_bytes);
    const auto data_or_end = [this] { return reply_->bytesAvailable() > 0 || reply_->isFinished(); };
    for (;;) {
        check_stall();
        const Milliseconds rest = limits_.stall - Milliseconds(stall_window_.elapsed());
        if (wait(data_or_end, std::max(rest, Milliseconds(1))))
            break;
    }
    if (aborted_ || !reply_)
        return {};
    if (reply_->bytesAvailable() > 0) {
        // All that waits is taken at once and handed out from here: every read of the reply
        // sends a message to the client's network thread (to let it read on), and a message
        // per kilobyte cost more processor time than the transfer. The window's memory is
        // kept from one read to the next.
        window_.resize(static_cast<int>(archive_read_window));
        const qint64 got = reply_->read(window_.data(), window_.size());
        window_.resize(static_cast<int>(std::max<qint64>(got, 0)));
        taken_ = 0;
        received_ += window_.size();
        received_in_window_ += window_.size();
        if (!window_.isEmpty())
            return take(max_bytes);
    }
    if (reply_->error() != QNetworkReply::NoError)
        fail_with(reply_, current_);
    if (total_size_ > 0 && received_ < total_size_)
        throw NetworkError(
            QStringLiteral("下载中断：只收到 %1 字节，应有 %2 字节").arg(received_).arg(total_size_).toStdString());
    return {};
}

} // namespace tolvane
