#pragma once
// Blocking HTTP GETs for the GUI thread: the release-notes page, the update document and
// the release archive. Each call runs a local event loop until its answer is in, so the
// window keeps painting, but user input waits (it is delivered once the call returns)
// unless the caller asks otherwise.
//
// Redirects (301, 302, 303, 307, 308) are followed here, hop by hop, up to 10 of them:
// each new address must be HTTPS, or plain HTTP on a loopback address where that is
// allowed (the local stand-in site of tests and the demo). A refused hop, an eleventh one
// or a redirect without an address is a failure that names it.
//
// Time limits (defaults below, every one can be shortened by the caller, as tests do):
//   - release-notes page: 5 s for the whole request and its digest;
//   - update document:   10 s for the whole request (the operator waits for the answer);
//   - release archive:   15 s to connect and receive the response head (redirects
//                        included); then the archive may take long, but not stall.
// A stall is 30 s in which no byte came ("下载停滞"), for all three; for the archive, also
// 30 s in which less than 1 KB came (a site that trickles a byte at a time would keep the
// download going for years). Running out of time is a failure like any other.
//
// Size limits: a whole body is refused as soon as it passes its limit (4 MB for the
// release notes, 1 MB for the update document), counted after decompression. Bodies are
// asked for without compression; one sent compressed all the same (gzip or deflate) is
// inflated here under the same limit, never by the client without one.
#include "platform/error.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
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
inline constexpr Milliseconds stall_time_limit { 30000 };
// Less than this in a stall time limit is a stalled archive download.
inline constexpr qint64 stall_min_bytes = 1024;
inline constexpr int max_redirects = 10;
inline constexpr qint64 release_notes_max_bytes = 4 * 1024 * 1024;
inline constexpr qint64 update_document_max_bytes = 1024 * 1024;
// What an archive download holds unread at most, in the client and again in the stream.
inline constexpr qint64 archive_read_window = 64 * 1024;

struct DownloadLimits {
    Milliseconds connect { 15000 };
    Milliseconds stall { stall_time_limit };
};

// The time limits of the update check and download, together; the controller holds one.
struct UpdateLimits {
    Milliseconds check { update_document_time_limit };
    DownloadLimits download;
    Milliseconds check_stall { stall_time_limit };
};

struct Response {
    QByteArray body;
    QByteArray content_type;
};

// GETs `url` and waits for the whole response within `time_limit`, reading no more than
// `max_bytes` of body; a redirect may lead to plain HTTP only when `url` itself is plain
// HTTP on a loopback address. A failed request, an error status (4xx, 5xx), a refused or
// eleventh redirect, no byte for `stall_limit`, a body past the limit or compressed data
// that is broken throws NetworkError with a Chinese description (update/failure_texts.h).
Response fetch_whole(
    const QUrl& url, Milliseconds time_limit, qint64 max_bytes, Milliseconds stall_limit = stall_time_limit);

// Whether an archive, which the operator unpacks and runs, may come from `url` (the first
// address and every redirect's): HTTPS always; plain HTTP only to a loopback address and
// only when `loopback_http` is true (the product-site override of tests and the demo).
bool archive_url_allowed(const QUrl& url, bool loopback_http);

// Whether there is room for a download of `size` bytes in a folder with `available` bytes
// free: the size and a margin (1/64 of it, at least 16 MB) for the rest of the system.
bool room_for_download(qint64 size, std::uintmax_t available);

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

    // Sends the request, follows its redirects and waits for the final response head.
    // Throws NetworkError when the address or a redirect target is refused (see
    // archive_url_allowed), there are more than max_redirects, the connection fails or
    // takes longer than the connect limit, or the status is not a success (2xx).
    void open();
    // The Content-Length of the response; 0 when the header is missing or not a number.
    qint64 total_size() const { return total_size_; }
    // At most `max_bytes` of the body, waiting for more to arrive; empty once the whole
    // body has been read. Throws NetworkError when the stream breaks off, stalls (less than
    // stall_min_bytes in the stall limit: "下载停滞") or ends short of its Content-Length.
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
    // Sends the GET for `url` as reply_.
    void send(const QUrl& url);
    // Fails when the stall window has passed with too little in it; starts the next one.
    void check_stall();
    // The next at most `max_bytes` of the window taken from the reply.
    QByteArray take(qint64 max_bytes);

    QUrl url_;
    DownloadLimits limits_;
    bool loopback_http_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    QUrl current_; // the address of reply_, after redirects
    qint64 total_size_ = 0;
    qint64 received_ = 0;
    QElapsedTimer stall_window_;
    qint64 received_in_window_ = 0;
    // Read from the reply, not yet handed out: at most one read window.
    QByteArray window_;
    int taken_ = 0;
    bool aborted_ = false;
    QEventLoop* waiting_ = nullptr;
    QEventLoop::ProcessEventsFlags wait_flags_ = QEventLoop::ExcludeUserInputEvents;
};

} // namespace tolvane
