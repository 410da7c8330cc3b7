#pragma once
// Blocking HTTP GETs for the GUI thread: the release-notes page, the update document and
// the release archive. Each call runs a local event loop until its answer is in, so the
// window keeps painting, but user input waits (it is delivered once the call returns)
// unless the caller asks otherwise. Redirects are followed, never to a less safe scheme.
//
// Time limits (defaults below, every one can be shortened by the caller, as tests do):
//   - release-notes page: 5 s for the whole request and its digest;
//   - update document:   10 s for the whole request (the operator waits for the answer);
//   - release archive:   15 s to connect and receive the response head, then 30 s for
//                        each read (the archive may take long; a stalled one may not).
// Running out of time is a failure like any other.
//
// Size limits: a whole body is refused as soon as it passes its limit (4 MB for the
// release notes, 1 MB for the update document), counted after decompression. Bodies are
// asked for without compression; one sent compressed all the same (gzip or deflate) is
// inflated here under the same limit, never by the client without one.
#include "platform/error.h"

#include <QByteArray>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolvane {

// The request failed: no connection, no answer in time, an error status, a refused
// address. The message is fit for the "{error}" of the operator's texts.
class NetworkError : public Error {
public:
    using Error::Error;
};

using Milliseconds = std::chrono::milliseconds;

inline constexpr Milliseconds release_notes_time_limit { 5000 };
inline constexpr Milliseconds update_document_time_limit { 10000 };
inline constexpr qint64 release_notes_max_bytes = 4 * 1024 * 1024;
inline constexpr qint64 update_document_max_bytes = 1024 * 1024;
// What an archive download holds unread at most, in the client and again in the stream.
inline constexpr qint64 archive_read_window = 64 * 1024;

struct DownloadLimits {
    Milliseconds connect { 15000 };
    Milliseconds read { 30000 };
};

// The time limits of the update check and download, together; the controller holds one.
struct UpdateLimits {
    Milliseconds check { update_document_time_limit };
    DownloadLimits download;
};

struct Response {
    QByteArray body;
    QByteArray content_type;
};

// GETs `url` and waits for the whole response within `time_limit`, reading no more than
// `max_bytes` of body. A failed request, an error status (4xx, 5xx), a body past the
// limit or compressed data that is broken throws NetworkError with a Chinese description
// (update/failure_texts.h).
Response fetch_whole(const QUrl& url, Milliseconds time_limit, qint64 max_bytes);

// Whether an archive, which the operator unpacks and runs, may come from `url`: HTTPS
// always; plain HTTP only to a loopback address and only when `loopback_http` is true
// (the product-site override of tests and the demo).
bool archive_url_allowed(const QUrl& url, bool loopback_http);

// The body of one GET, read piece by piece as it arrives and never held whole: the
// client buffers at most a small window ahead of the reader (archive_read_window), and
// the stream takes what waited there in one piece and hands it out chunk by chunk. Not
// copyable; abandons the request when destroyed.
class ArchiveStream {
public:
    ArchiveStream(QUrl url, DownloadLimits limits, bool loopback_http);
    ~ArchiveStream();
    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;

    // Sends the request and waits for the response head. Throws NetworkError when the
    // address or a redirect target is refused (see archive_url_allowed), the connection
    // fails or takes longer than the connect limit, or the status is not a success (2xx).
    void open();
    // The Content-Length of the response; 0 when the header is missing or not a number.
    qint64 total_size() const { return total_size_; }
    // At most `max_bytes` of the body, waiting up to the read limit for more to arrive;
    // empty once the whole body has been read. Throws NetworkError when the stream breaks
    // off, stalls past the read limit or ends short of its Content-Length.
    QByteArray read_chunk(qint64 max_bytes);
    // Whether read_chunk() would return without waiting: data is there, or the body ended.
    bool ready() const;
    // Which events the waits process (default: all but user input).
    void set_wait_flags(QEventLoop::ProcessEventsFlags flags) { wait_flags_ = flags; }
    // Stops the transfer, also from within a wait (which then ends at once); later reads
    // return nothing.
    void abort();

private:
    // Runs the event loop until `done()` holds or `limit` passes; false on time-out.
    template <typename Done> bool wait(Done done, Milliseconds limit);
    [[noreturn]] void fail_with_reply_error();
    // The next at most `max_bytes` of the window taken from the reply.
    QByteArray take(qint64 max_bytes);

    QUrl url_;
    DownloadLimits limits_;
    bool loopback_http_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    QString refusal_;
    qint64 total_size_ = 0;
    qint64 received_ = 0;
    // Read from the reply, not yet handed out: at most one read window.
    QByteArray window_;
    int taken_ = 0;
    bool aborted_ = false;
    QEventLoop* waiting_ = nullptr;
    QEventLoop::ProcessEventsFlags wait_flags_ = QEventLoop::ExcludeUserInputEvents;
};

} // namespace tolvane
