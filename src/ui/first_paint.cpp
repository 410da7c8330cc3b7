#include "ui/first_paint.h"

#include <QEvent>
#include <QTimer>

namespace tolvane {

namespace {

class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> start)
        : QObject(window)
        , window_(window)
        , start_(std::move(start))
    {
        window->installEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (!window_->isVisible())
                fire();
        });
        QTimer::singleShot(1000, this, [this] { fire(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After the paint is flushed to the screen, not in the middle of it.
        if (watched == window_ && event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire()
    {
        if (fired_)
            return;
        fired_ = true;
        window_->removeEventFilter(this);
        start_();
        deleteLater();
    }

    QWidget* window_;
    std::function<void()> start_;
    bool fired_ = false;
};

} // namespace

void after_first_paint(QWidget* window, std::function<void()> start)
{
    new FirstPaint(window, std::move(start));
}

} // namespace tolvane
