#pragma once
// The release-notes digest of the run pane's initial text: the page fetched from the
// product site, decoded, and summarised by html_digest (formats/html_digest.h).
#include "update/http_fetch.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace tolvane {

// The page's text: a byte-order mark decides first, then the charset of the response's
// Content-Type, then the charset the page declares in a <meta> element; UTF-8 otherwise.
// Invalid bytes become U+FFFD. GB2312 and GBK are read as GB18030, their superset, as
// browsers do.
QString decode_html(const QByteArray& body, const QByteArray& content_type = {});

// The digest of a page's bytes, or "无法找到主要内容。" when it has no content container.
// `found` (optional) tells which of the two it is.
QString digest_of_page(const QByteArray& body, const QByteArray& content_type = {}, bool* found = nullptr);

// GETs `url` (within `time_limit`, at most release_notes_max_bytes) and returns its
// digest, or one of the failure texts "请求失败：{error}" and "无法找到主要内容。". Never
// throws. Any thread that may run a local event loop; the digest of any page the fetch
// lets through takes well under a second (formats/html_digest.h).
QString extract_main_text(const QString& url, Milliseconds time_limit = release_notes_time_limit);

// The same without holding up the caller: fetched and digested on a thread of its own.
// `done` is called once, on the application's main thread (which must run its event loop
// and own `context`), with
// extract_main_text's text, or with "请求失败：请求超时（…）" when fetch and digest together
// take longer than `time_limit`. Once `context` is destroyed, `done` is not called.
void start_release_notes(const QString& url, QObject* context, std::function<void(const QString&)> done,
    Milliseconds time_limit = release_notes_time_limit);

} // namespace tolvane
