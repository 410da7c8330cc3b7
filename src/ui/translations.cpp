#include "ui/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>
#include <memory>

namespace tolvane {

namespace {

const char* const translation_name = "qtbase_zh_CN";

} // namespace

QStringList qt_translation_folders()
{
    return { QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::location(QLibraryInfo::TranslationsPath) };
}

QString install_qt_translations()
{
    // One translator for the whole process: it lives as long as the application does.
    static QTranslator* translator = nullptr;
    for (const QString& folder : qt_translation_folders()) {
        auto candidate = std::make_unique<QTranslator>();
        if (!candidate->load(QString::fromLatin1(translation_name), folder))
            continue;
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        translator = candidate.release();
        QCoreApplication::installTranslator(translator);
        return QDir(folder).filePath(QString::fromLatin1(translation_name) + ".qm");
    }
    return {};
}

} // namespace tolvane
