#pragma once
// Qt's own Chinese texts (是/否/确定/取消 on message boxes, the file and progress dialogs):
// qtbase_zh_CN.qm from the "translations" folder beside the program (the Windows zip), else
// from Qt's installed translations (Debian's qttranslations5-l10n). GUI thread, after the
// application object exists.
#include <QString>

class QTranslator;

namespace tolvane {

// Installs the translation on the application and returns the file it came from; an empty
// text when none was found (the dialogs then stay in English).
QString install_qt_translations();

// The folders searched, in order.
QStringList qt_translation_folders();

} // namespace tolvane
