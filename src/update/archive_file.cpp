#include "update/archive_file.h"

#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

std::filesystem::path fs_path(const QString& name)
{
    return std::filesystem::path(name.toStdU16String());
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
        throw FileError(QStringLiteral("无法创建文件 %1：%2").arg(part_name(), file_.errorString()).toStdString());
}

PartialArchive::~PartialArchive()
{
    file_.close();
}

void PartialArchive::write(const QByteArray& bytes)
{
    if (file_.write(bytes) != bytes.size())
        throw FileError(QStringLiteral("写入文件 %1 失败：%2").arg(part_name(), file_.errorString()).toStdString());
}

void PartialArchive::commit()
{
    if (!file_.flush())
        throw FileError(QStringLiteral("写入文件 %1 失败：%2").arg(part_name(), file_.errorString()).toStdString());
    file_.close();
    // One rename that replaces the target, so no moment exists without an archive.
    std::error_code error;
    std::filesystem::rename(fs_path(part_name()), fs_path(final_name_), error);
    if (error)
        throw FileError(QStringLiteral("无法将 %1 改名为 %2：%3")
                            .arg(part_name(), final_name_, QString::fromStdString(error.message()))
                            .toStdString());
}

} // namespace tolvane
