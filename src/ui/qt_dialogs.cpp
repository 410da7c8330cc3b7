#include "ui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

namespace tolvane {

namespace {

const char* const progress_style = "font-size: 16px; font-family: Microsoft YaHei, Verdana, sans-serif;";

class QtProgress final : public Progress {
public:
    QtProgress(QWidget* parent, const QString& title, const QString& label, const QString& cancel_text, int maximum,
        std::function<void()> on_cancel)
        : dialog_(label, cancel_text, 0, maximum, parent)
    {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        // set_value() may show the dialog itself, so its look is fixed before the first one.
        apply_look();
        QObject::connect(&dialog_, &QProgressDialog::canceled, &dialog_, std::move(on_cancel));
    }
    void set_value(int value) override
    {
        dialog_.setValue(value);
        apply_look();
    }
    bool is_visible() const override { return dialog_.isVisible(); }
    bool was_canceled() const override { return dialog_.wasCanceled(); }
    void close() override { dialog_.close(); }

private:
    // Size and style sheet are applied again only when something changed them: setting a
    // style sheet re-polishes the dialog, which at every kilobyte of a download cost more
    // processor time than the transfer itself.
    void apply_look()
    {
        const QSize size(600, 180);
        if (dialog_.minimumSize() != size || dialog_.maximumSize() != size)
            dialog_.setFixedSize(size);
        const QString style = QString::fromUtf8(progress_style);
        if (dialog_.styleSheet() != style)
            dialog_.setStyleSheet(style);
    }
    QProgressDialog dialog_;
};

} // namespace

QtDialogs::QtDialogs(QWidget* parent)
    : parent_(parent)
{
}

namespace {

// Texts in boxes may come from outside (the product site's update document, addresses,
// system messages): they are shown as they are, never as rich text that could bring
// colours, images or links of its own.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void QtDialogs::information(const QString& title, const QString& text)
{
    show_box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void QtDialogs::critical(const QString& title, const QString& text)
{
    show_box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void QtDialogs::about(const QString& title, const QString& text)
{
    QMessageBox::about(parent_, title, text);
}

bool QtDialogs::question(const QString& title, const QString& text)
{
    return show_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool QtDialogs::confirmation(const QString& title, const QString& text)
{
    return show_box(parent_, QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::open_file_name(
    const QString& caption, const QString& directory, const QString& filter)
{
    QString path = QFileDialog::getOpenFileName(parent_, caption, directory, filter, nullptr, QFileDialog::ReadOnly);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::unique_ptr<Progress> QtDialogs::progress(const QString& title, const QString& label, const QString& cancel_text,
    int maximum, std::function<void()> on_cancel)
{
    return std::make_unique<QtProgress>(parent_, title, label, cancel_text, maximum, std::move(on_cancel));
}

} // namespace tolvane
