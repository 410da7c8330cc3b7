#include "update/archive_file.h"

#include "formats/system_errors.h"
#include "formats/zip_reader.h"
#include "platform/files.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

constexpr std::size_t write_size = 64 * 1024;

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
    // Collected here instead of in the file's own (smaller) buffer.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw FileError(QStringLiteral("无法创建文件 %1：%2").arg(part_name(), system_text(file_)).toStdString());
    pending_.reserve(write_size);
}

PartialArchive::~PartialArchive()
{
    // What came before a failure or a cancel stays in the ".part" file.
    if (!pending_.empty())
        file_.write(pending_.data(), static_cast<qint64>(pending_.size()));
    file_.close();
}

void PartialArchive::write(const QByteArray& bytes)
{
    pending_.insert(pending_.end(), bytes.constData(), bytes.constData() + bytes.size());
    if (pending_.size() >= write_size)
        write_pending();
}

void PartialArchive::write_pending()
{
    const auto size = static_cast<qint64>(pending_.size());
    const qint64 written = file_.write(pending_.data(), size);
    // Whatever the system did take is not offered again by the destructor.
    pending_.erase(
        pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(std::clamp<qint64>(written, 0, size)));
    if (written != size)
        throw FileError(QStringLiteral("写入文件 %1 失败：%2").arg(part_name(), system_text(file_)).toStdString());
}

void PartialArchive::commit()
{
    write_pending();
    file_.close();
    if (file_.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("写入文件 %1 失败：%2").arg(part_name(), system_text(file_)).toStdString());
    // The operator unpacks the archive over the program: what is no whole zip must not
    // take the place of one that is.
    if (const auto problem = zip_archive_problem(fs_path(part_name())))
        throw FormatError(QStringLiteral("下载的文件不是有效的 ZIP 压缩包（%1），已保留为 %2，原有的 %3 没有改动")
                              .arg(QString::fromStdString(*problem), part_name(), final_name_)
                              .toStdString());
    // Flushed to the disk, then one rename that replaces the target, so no moment exists
    // without a whole archive.
    try {
        replace_file(fs_path(part_name()), fs_path(final_name_));
    } catch (const FileWriteError& failure) {
        throw FileError(QStringLiteral("无法将 %1 改名为 %2：%3")
                            .arg(part_name(), final_name_, QString::fromUtf8(failure.what()))
                            .toStdString());
    }
}

} // namespace tolvane
