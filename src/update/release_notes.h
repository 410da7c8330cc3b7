#pragma once
// The release-notes digest of the run pane's initial text: the page fetched from the
// product site, decoded, and summarised by html_digest (formats/html_digest.h).
#include "update/http_fetch.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

// The page's text: a byte-order mark decides first, then the charset of the response's
// Content-Type, then the charset the page declares in a <meta> element; UTF-8 otherwise.
// Invalid bytes become U+FFFD. GB2312 and GBK are read as GB18030, their superset, as
// browsers do.
QString decode_html(const QByteArray& body, const QByteArray& content_type = {});

// The digest of a page's bytes, or "无法找到主要内容。" when it has no content container.
// `found` (optional) tells which of the two it is.
QString digest_of_page(const QByteArray& body, const QByteArray& content_type = {}, bool* found = nullptr);

// GETs `url` (within `time_limit`) and returns its digest, or one of the failure texts
// "请求失败：{error}" and "无法找到主要内容。". Never throws. GUI thread (or any thread
// that may run a local event loop).
QString extract_main_text(const QString& url, Milliseconds time_limit = release_notes_time_limit);

} // namespace tolvane
