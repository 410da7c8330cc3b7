#pragma once
// The release archive on disk: "Brenmor_{version}.zip" in the working directory. It is
// written as "{name}.part" and takes its final name only once the whole body is in and
// reads as a zip archive, so an earlier archive of that name stays intact until a complete
// new one replaces it, and a failed, cancelled or mangled download never leaves a broken
// file under the final name.
#include "platform/error.h"

#include <QFile>
#include <QString>
#include <vector>

namespace tolvane {

// "Brenmor_{version}.zip", with every character of the version that would make the name
// a path or an invalid Windows file name (path separators, drive colons, <>"|?*, control
// characters) replaced by "_": the file is always created in the working directory.
QString archive_file_name(const QString& version);

class PartialArchive {
public:
    // Creates (or empties) "{final_name}.part". Throws FileError.
    explicit PartialArchive(QString final_name);
    // Closes the file; whatever was written stays under the ".part" name unless committed.
    ~PartialArchive();
    PartialArchive(const PartialArchive&) = delete;
    PartialArchive& operator=(const PartialArchive&) = delete;

    // Appends raw bytes. They go to the system in pieces of 64 KiB (each write costs far
    // more than its kilobyte), the rest at commit() or destruction. Throws FileError.
    void write(const QByteArray& bytes);
    // Closes the file and, when it is a readable zip archive (local header, consistent
    // central directory, at least one entry), gives it the final name, replacing an
    // archive of that name. Throws FormatError for anything else, which stays under the
    // ".part" name, and FileError when the file cannot be written or renamed.
    void commit();

    const QString& final_name() const { return final_name_; }
    QString part_name() const { return final_name_ + QStringLiteral(".part"); }

private:
    // Hands the collected bytes to the file. Throws FileError.
    void write_pending();

    QString final_name_;
    QFile file_;
    std::vector<char> pending_;
};

} // namespace tolvane
