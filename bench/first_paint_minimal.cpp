// The peer of bench/first_paint: a minimal Qt 5 window (a main window with a label), shown
// at once. With --like-tolvane it starts as Tolvane does (ui/qt_start.h), to tell Qt's
// own start-up from ours.
#include "ui/qt_start.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstring>

int main(int argc, char** argv)
{
    const bool like_tolvane = argc > 1 && std::strcmp(argv[1], "--like-tolvane") == 0;
    tolvane::QtStart start;
    if (like_tolvane)
        start = tolvane::prepare_qt_start();
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.setCentralWidget(new QLabel(QStringLiteral("Qt 5")));
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
