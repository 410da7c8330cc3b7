#pragma once
// The message boxes, file dialog and progress dialog of the program, behind one interface
// so that GUI tests preset the answer instead of blocking. The real ones (ui/qt_dialogs.h)
// are modal over the main window. GUI thread only.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

// A progress dialog on screen; it goes when the object goes.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void set_value(int value) = 0;
    virtual bool is_visible() const = 0;
    virtual bool was_canceled() const = 0;
    virtual void close() = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void critical(const QString& title, const QString& text) = 0;
    virtual void about(const QString& title, const QString& text) = 0;
    // A question with the buttons Yes and No, No the default; true for Yes.
    virtual bool question(const QString& title, const QString& text) = 0;
    // A box without icon, the buttons Yes and No, No the default; true for Yes (No when
    // dismissed). The default asks question().
    virtual bool confirmation(const QString& title, const QString& text) { return question(title, text); }
    // A modal open-file dialog (read-only option); nothing when cancelled.
    virtual std::optional<QString> open_file_name(
        const QString& caption, const QString& directory, const QString& filter)
        = 0;
    // A window-modal progress dialog from 0 to maximum with a cancel button, shown once the
    // work lasts long enough; on_cancel runs (on the GUI thread) when it is pressed.
    virtual std::unique_ptr<Progress> progress(const QString& title, const QString& label, const QString& cancel_text,
        int maximum, std::function<void()> on_cancel)
        = 0;
};

} // namespace tolvane
