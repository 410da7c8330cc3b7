#include "update/failure_texts.h"

#include <algorithm>

namespace tolvane {

namespace {

QString with_original(const QString& chinese, const QString& original)
{
    if (original.isEmpty() || original == chinese)
        return chinese;
    return chinese + QStringLiteral("（") + original + QStringLiteral("）");
}

QString chinese_network_failure(QNetworkReply::NetworkError code, const QString& host)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器提前关闭了连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到主机 %1").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接超时");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("请求已取消");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接（HTTPS）握手失败，服务器的证书可能无效");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("网络暂时不可用");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("重定向次数过多");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("拒绝重定向到不安全的地址");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("代理服务器拒绝连接");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("代理服务器提前关闭了连接");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("找不到代理服务器");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("代理服务器超时");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器需要身份验证");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("服务器拒绝访问");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("服务器上没有这个内容");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("服务器需要身份验证");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("不支持的网址协议");
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("服务器的应答不符合 HTTP 协议");
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return QStringLiteral("服务器出错");
    default:
        return QStringLiteral("网络错误");
    }
}

QString chinese_json_failure(QJsonParseError::ParseError error)
{
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("对象没有结束（缺少 “}”）");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("缺少冒号");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("数组没有结束（缺少 “]”）");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("缺少逗号");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("不是合法的值");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("数字之后内容意外结束");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("数字不合法");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("转义序列不合法");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("含有不合法的 UTF-8 字符");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("字符串没有结束");
    case QJsonParseError::MissingObject:
        return QStringLiteral("应为对象");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("嵌套过深");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("文档过大");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("末尾有多余的内容");
    default:
        return QStringLiteral("无法解析");
    }
}

} // namespace

QString network_failure_text(QNetworkReply::NetworkError code, const QString& qt_text, const QString& host)
{
    return with_original(chinese_network_failure(code, host), qt_text);
}

QString status_failure_text(int status, const QString& reason)
{
    QString text = QStringLiteral("服务器返回错误状态 %1").arg(status);
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text;
}

QString json_failure_text(const QJsonParseError& error)
{
    // Qt counts from 1 for the character where the parse failed.
    return QStringLiteral("JSON 格式错误：第 %1 个字符处").arg(std::max(error.offset, 1))
        + with_original(chinese_json_failure(error.error), error.errorString());
}

} // namespace tolvane
