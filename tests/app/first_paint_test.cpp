// Start-up work kept off the window's first paint (the release notes' fetch).
#include "ui/first_paint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Counts the window's paint events.
class Paints : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

void run_events_for(
    int milliseconds, const std::function<bool()>& until = [] { return false; })
{
    QDeadlineTimer deadline(milliseconds);
    while (!until() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(FirstPaint, ShownWindowIsDrawnFirst)
{
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("窗口")));
    Paints paints;
    window.installEventFilter(&paints);
    int paints_when_started = -1;
    window.show();
    after_first_paint(&window, [&] { paints_when_started = paints.count; });
    EXPECT_EQ(paints_when_started, -1); // not from inside show()
    run_events_for(5000, [&] { return paints_when_started >= 0; });
    EXPECT_GE(paints_when_started, 1);
    const int started = paints_when_started;
    run_events_for(1200);
    EXPECT_EQ(paints_when_started, started); // once only, the second's fallback included
}

TEST(FirstPaint, HiddenWindowStartsWhenTheEventLoopRuns)
{
    int calls = 0;
    {
        QMainWindow window;
        after_first_paint(&window, [&] { ++calls; });
        EXPECT_EQ(calls, 0);
        run_events_for(200, [&] { return calls > 0; });
        EXPECT_EQ(calls, 1);
    }
    auto* gone = new QMainWindow;
    gone->show();
    after_first_paint(gone, [&] { ++calls; });
    delete gone;
    run_events_for(1200);
    EXPECT_EQ(calls, 1); // nothing for a window that is gone
}

} // namespace
} // namespace tolvane
