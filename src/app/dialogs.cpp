#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tolvane {

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::about(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::about(parent, title, text);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QMessageBox::StandardButton QtDialogs::confirmation(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

std::optional<QString> QtDialogs::open_file_name(
    QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    QString path = QFileDialog::getOpenFileName(parent, caption, directory, filter, nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace tolvane
