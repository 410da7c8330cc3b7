// Qt's own Chinese texts on the real message boxes: the restart confirmation reads 是/否,
// an information box 确定, the progress dialog keeps the cancel text it is given.
#include "ui/qt_dialogs.h"
#include "ui/translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The texts of the buttons of the message box that `show` opens, sorted and without their
// keyboard mnemonics ("是(&Y)" is 是); the box is closed as Esc would.
QStringList button_texts(const std::function<void()>& show)
{
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            texts.append(button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)"))).remove('&'));
        box->reject();
    });
    show();
    texts.sort();
    return texts;
}

TEST(Translations, MessageBoxesSpeakChinese)
{
    ASSERT_FALSE(install_qt_translations().isEmpty())
        << "qtbase_zh_CN.qm not found in " << qt_translation_folders().join(", ").toStdString();
    QWidget parent;
    QtDialogs dialogs(&parent);
    EXPECT_EQ(button_texts([&] {
        dialogs.question(QStringLiteral("确认"), QStringLiteral("是否要重启应用？现有配置将不会保存。"));
    }),
        (QStringList { QStringLiteral("否"), QStringLiteral("是") }));
    EXPECT_EQ(button_texts([&] { dialogs.confirmation(QStringLiteral("确认"), QStringLiteral("下载？")); }),
        (QStringList { QStringLiteral("否"), QStringLiteral("是") }));
    EXPECT_EQ(button_texts([&] { dialogs.information(QStringLiteral("成功"), QStringLiteral("成功清空目录")); }),
        QStringList { QStringLiteral("确定") });
}

} // namespace
} // namespace tolvane
