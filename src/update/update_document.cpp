#include "update/update_document.h"

#include "update/failure_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <string>

namespace tolvane {

namespace {

const char* type_name(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "布尔值";
    case QJsonValue::Double:
        return "数字";
    case QJsonValue::String:
        return "字符串";
    case QJsonValue::Array:
        return "数组";
    case QJsonValue::Object:
        return "对象";
    case QJsonValue::Undefined:
        break;
    }
    return "缺失";
}

[[noreturn]] void shape_error(const QString& what)
{
    throw FormatError(what.toStdString());
}

QString text_field(const QJsonObject& entry, const char* key, bool number_allowed)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isUndefined())
        shape_error(QStringLiteral("versions 的最后一项缺少字段 \"%1\"").arg(QLatin1String(key)));
    if (value.isString())
        return value.toString();
    if (number_allowed && value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers as integers (2048, not 2048.0); others in their shortest exact form.
        if (std::floor(number) == number && std::fabs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    shape_error(QStringLiteral("versions 的最后一项的字段 \"%1\" 应为%2，实为%3")
                    .arg(QLatin1String(key), number_allowed ? QStringLiteral("字符串或数字") : QStringLiteral("字符串"),
                        QString::fromUtf8(type_name(value))));
}

} // namespace

UpdateEntry parse_update_document(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(json_failure_text(error).toStdString());
    if (!document.isObject())
        shape_error(
            document.isArray() ? QStringLiteral("文档应为 JSON 对象，实为数组") : QStringLiteral("文档应为 JSON 对象"));
    const QJsonValue versions = document.object().value(QLatin1String("versions"));
    if (versions.isUndefined())
        shape_error(QStringLiteral("缺少字段 \"versions\""));
    if (!versions.isArray())
        shape_error(QStringLiteral("字段 \"versions\" 应为数组，实为%1").arg(QString::fromUtf8(type_name(versions))));
    const QJsonArray list = versions.toArray();
    if (list.isEmpty())
        shape_error(QStringLiteral("字段 \"versions\" 是空数组"));
    const QJsonValue last = list.last();
    if (!last.isObject())
        shape_error(QStringLiteral("versions 的最后一项应为对象，实为%1").arg(QString::fromUtf8(type_name(last))));
    const QJsonObject entry = last.toObject();
    UpdateEntry result;
    result.version = text_field(entry, "version", false);
    result.release_notes = text_field(entry, "release_notes", false);
    result.file_size = text_field(entry, "file_size", true);
    result.download_url = text_field(entry, "download_url", false);
    return result;
}

} // namespace tolvane
