#pragma once
// The message boxes and file dialogs of the program, behind one interface so that GUI
// tests preset the answer instead of blocking. Every box has the given parent.
#include <QMessageBox>
#include <QString>
#include <optional>

class QWidget;

namespace tolvane {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with the buttons Yes and No, No the default; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // A box without icon, the buttons Yes and No, No the default; the button that closed
    // it (No when dismissed). The default asks question().
    virtual QMessageBox::StandardButton confirmation(QWidget* parent, const QString& title, const QString& text)
    {
        return question(parent, title, text) ? QMessageBox::Yes : QMessageBox::No;
    }
    // A modal open-file dialog (read-only option); nothing when cancelled.
    virtual std::optional<QString> open_file_name(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
        = 0;
};

// The real QMessageBox and QFileDialog.
class QtDialogs final : public Dialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void about(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton confirmation(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> open_file_name(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override;
};

} // namespace tolvane
