#pragma once
// The real message boxes, file dialog and progress dialog: QMessageBox, QFileDialog and
// QProgressDialog, each with the main window as parent. GUI thread only.
#include "app/dialogs.h"

class QWidget;

namespace tolvane {

class QtDialogs final : public Dialogs {
public:
    // parent: the main window; may be set later (the window is built after the services).
    explicit QtDialogs(QWidget* parent = nullptr);
    void set_parent(QWidget* parent) { parent_ = parent; }

    void information(const QString& title, const QString& text) override;
    void critical(const QString& title, const QString& text) override;
    void about(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    bool confirmation(const QString& title, const QString& text) override;
    std::optional<QString> open_file_name(
        const QString& caption, const QString& directory, const QString& filter) override;
    std::unique_ptr<Progress> progress(const QString& title, const QString& label, const QString& cancel_text,
        int maximum, std::function<void()> on_cancel) override;

private:
    QWidget* parent_;
};

} // namespace tolvane
