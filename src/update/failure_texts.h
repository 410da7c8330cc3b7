#pragma once
// What the HTTP client and the JSON parser report, said in Chinese for the operator, with
// Qt's own words kept after it in parentheses: "连接被拒绝（Connection refused）",
// "重定向次数过多（Too many redirects）", "JSON 格式错误：第 1 个字符处不是合法的值（illegal
// value）". An error status is said by its number and reason: "服务器返回错误状态 404 Not
// Found".
#include <QJsonParseError>
#include <QNetworkReply>
#include <QString>

namespace tolvane {

// A failed request, from the reply's error code and text (and the host, for a host that
// was not found).
QString network_failure_text(QNetworkReply::NetworkError code, const QString& qt_text, const QString& host);

// "服务器返回错误状态 {status} {reason}".
QString status_failure_text(int status, const QString& reason);

// A parse error of QJsonDocument::fromJson.
QString json_failure_text(const QJsonParseError& error);

} // namespace tolvane
