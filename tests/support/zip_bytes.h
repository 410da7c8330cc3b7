#pragma once
// A real zip archive's bytes, for the download tests: only a zip takes the final name.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <zip.h>

namespace tolvane::test {

// A stored zip holding README.txt with `text`, padded with `filler` more bytes. The entries
// carry a fixed time, so two calls give the same bytes whatever the clock.
inline QByteArray zip_bytes(const QByteArray& text = "release", int filler = 0)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const QByteArray padding(filler, 'T');
    zip_file_add(archive, "README.txt", zip_source_buffer(archive, text.constData(), text.size(), 0), 0);
    if (filler > 0)
        zip_file_add(archive, "filler.bin", zip_source_buffer(archive, padding.constData(), padding.size(), 0), 0);
    const time_t fixed_time = 1767225600; // 2026-01-01
    for (zip_uint64_t entry = 0; entry < (filler > 0 ? 2u : 1u); ++entry) {
        zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0);
        zip_file_set_mtime(archive, entry, fixed_time, 0);
    }
    zip_close(archive);
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tolvane::test
