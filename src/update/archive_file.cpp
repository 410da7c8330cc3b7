#include "update/archive_file.h"

#include "formats/system_errors.h"
#include "formats/zip_reader.h"

#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

std::filesystem::path fs_path(const QString& name)
{
    return std::filesystem::path(name.toStdU16String());
}

// The file's failure in Chinese, with the system's words after it.
QString system_text(const QFile& file)
{
    return QString::fromStdString(system_message_text(file.errorString().toStdString()));
}

} // namespace

QString archive_file_name(const QString& version)
{
    QString safe = version;
    for (QChar& c : safe) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return QStringLiteral("Brenmor_") + safe + QStringLiteral(".zip");
}

PartialArchive::PartialArchive(QString final_name)
    : final_name_(std::move(final_name))
    , file_(part_name())
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(QStringLiteral("无法创建文件 %1：%2").arg(part_name(), system_text(file_)).toStdString());
}

PartialArchive::~PartialArchive()
{
    file_.close();
}

void PartialArchive::write(const QByteArray& bytes)
{
    if (file_.write(bytes) != bytes.size())
        throw FileError(QStringLiteral("写入文件 %1 失败：%2").arg(part_name(), system_text(file_)).toStdString());
}

void PartialArchive::commit()
{
    if (!file_.flush())
        throw FileError(QStringLiteral("写入文件 %1 失败：%2").arg(part_name(), system_text(file_)).toStdString());
    file_.close();
    // The operator unpacks the archive over the program: what is no whole zip must not
    // take the place of one that is.
    if (const auto problem = zip_archive_problem(fs_path(part_name())))
        throw FormatError(QStringLiteral("下载的文件不是有效的 ZIP 压缩包（%1），已保留为 %2，原有的 %3 没有改动")
                              .arg(QString::fromStdString(*problem), part_name(), final_name_)
                              .toStdString());
    // One rename that replaces the target, so no moment exists without an archive.
    std::error_code error;
    std::filesystem::rename(fs_path(part_name()), fs_path(final_name_), error);
    if (error)
        throw FileError(QStringLiteral("无法将 %1 改名为 %2：%3")
                            .arg(part_name(), final_name_, QString::fromStdString(system_error_text(error)))
                            .toStdString());
}

} // namespace tolvane
