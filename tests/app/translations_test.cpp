// Qt's own Chinese texts on the real message boxes: the restart confirmation of the window
// reads 是/否 and its 是 restarts, an information box reads 确定. On Windows the texts come
// from translations/ beside the test program, the copy the zip ships.
#include "app_harness.h"
#include "ui/qt_dialogs.h"
#include "ui/translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace tolvane {
namespace {

QString without_mnemonic(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove('&');
}

// Runs `show`, which opens a message box, and answers the box by clicking the button that
// reads `answer` (Esc when none does). Returns the texts of the box's buttons, sorted,
// without their keyboard mnemonics ("是(&Y)" is 是) and joined by "/".
std::string answer_box(const std::function<void()>& show, const QString& answer)
{
    QStringList texts;
    bool seen = false;
    QObject waiting; // no answer left behind for a later box when none opens here
    QTimer::singleShot(0, &waiting, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            texts.append(without_mnemonic(button->text()));
            if (texts.back() == answer)
                chosen = button;
        }
        if (chosen)
            chosen->click();
        else
            box->reject();
    });
    show();
    EXPECT_TRUE(seen) << "no message box was shown";
    texts.sort();
    return texts.join('/').toStdString();
}

TEST(Translations, MessageBoxesSpeakChinese)
{
    const QString loaded = install_qt_translations();
    ASSERT_FALSE(loaded.isEmpty()) << "qtbase_zh_CN.qm not found in "
                                   << qt_translation_folders().join(", ").toStdString();
#ifdef _WIN32
    // Windows has no Qt of its own: the copy beside the program, as the zip has it.
    EXPECT_EQ(loaded.toStdString(),
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("translations/qtbase_zh_CN.qm"))
            .toStdString());
#endif

    const std::string yes_no = "否/是";
    test::AppHarness app;
    QtDialogs real_dialogs;
    app.real_dialogs = &real_dialogs;
    app.start_up();
    auto restart = [&] { app.click("restart_button"); };
    EXPECT_EQ(answer_box(restart, QStringLiteral("否")), yes_no);
    EXPECT_TRUE(app.launcher.detached.empty());
    EXPECT_TRUE(app.exits.empty());
    EXPECT_EQ(answer_box(restart, QStringLiteral("是")), yes_no);
    EXPECT_EQ(app.launcher.detached.size(), 1u);
    EXPECT_EQ(app.exits, std::vector<int> { 0 });

    QtDialogs dialogs(&app.window());
    EXPECT_EQ(answer_box([&] { dialogs.confirmation(QStringLiteral("确认"), QStringLiteral("下载？")); },
                  QStringLiteral("否")),
        yes_no);
    EXPECT_EQ(
        answer_box([&] { dialogs.information(QStringLiteral("成功"), QStringLiteral("成功清空目录")); }, QString()),
        "确定");
}

} // namespace
} // namespace tolvane
