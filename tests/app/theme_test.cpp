#include "app_harness.h"
#include "ui/configurator_view.h"
#include "ui/themes.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace tolvane;
using test::AppHarness;
using test::TestClock;

TEST(Theme, StartUpChoiceFollowsTheLocalHour)
{
    const std::tuple<int, int, int, bool> cases[] = {
        { 6, 59, 59, false },
        { 7, 0, 0, true },
        { 19, 59, 59, true },
        { 20, 0, 0, false },
        { 0, 0, 0, false },
        { 12, 0, 0, true },
    };
    for (const auto& [hour, minute, second, day] : cases) {
        AppHarness app;
        app.clock.set_now(TestClock::local(2026, 6, 1, hour, minute, second));
        app.start_up();
        EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->styleSheet(), day ? day_stylesheet() : night_stylesheet())
            << hour << ":" << minute;
    }
}

TEST(Theme, ToggleTwiceGivesBackTheFirstThemeAndSaysEachOne)
{
    AppHarness app;
    app.clock.set_now(TestClock::local(2026, 6, 1, 10, 0, 0));
    app.start_up();
    const QString first = app.widget<QTabWidget>("tab_widget")->styleSheet();
    app.click("toggle_button");
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->styleSheet(), night_stylesheet());
    app.click("toggle_button");
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->styleSheet(), first);
    EXPECT_EQ(app.console.out_lines(), (std::vector<std::string> { "夜晚模式", "白天模式" }));
    EXPECT_FALSE(app.widget<QPushButton>("toggle_button")->icon().isNull());
}

TEST(Theme, SheetIsSetOnTheTabWidgetAlone)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (widget != app.widget<QTabWidget>("tab_widget")) {
            EXPECT_FALSE(widget->styleSheet().contains(QStringLiteral("QTabBar::tab")))
                << widget->objectName().toStdString();
        }
    }
    EXPECT_TRUE(view.styleSheet().isEmpty());
}

TEST(Theme, SheetsRuleByRule)
{
    // Properties that only the night theme sets, and the twins that differ.
    const QString day = day_stylesheet();
    const QString night = night_stylesheet();
    EXPECT_TRUE(day.contains(QStringLiteral("background-color: rgba(76, 175, 80, 0.8)")));
    EXPECT_TRUE(night.contains(QStringLiteral("background-color: rgba(76, 169, 87, 0.8)")));
    EXPECT_TRUE(
        day.contains(QStringLiteral("QTabBar::tab:selected { font-size: 10pt; font-weight: bold; color: white;")));
    EXPECT_TRUE(
        night.contains(QStringLiteral("QTabBar::tab:selected { font-size: 10pt; font-weight: bold; background-color")));
    EXPECT_FALSE(day.contains(QStringLiteral("#2B2B2B")));
    EXPECT_EQ(night.count(QStringLiteral("#2B2B2B")), 2); // the pane frame and the run pane
    EXPECT_EQ(day.count('{'), night.count('{'));
}

namespace {
QColor pixel_of(QWidget* widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}
} // namespace

TEST(Theme, NightRunPaneIsDarkWhileTheMainButtonsKeepTheirLook)
{
    AppHarness app;
    app.screen = { 1600, 1000 };
    app.clock.set_now(TestClock::local(2026, 6, 1, 22, 0, 0));
    app.start_up();
    auto& view = app.window();
    view.show();
    app.widget<QTabWidget>("tab_widget")->setCurrentIndex(1);
    QTest::qWait(10);
    auto* pane = app.widget<QPlainTextEdit>("output_text_edit");
    pane->ensurePolished();
    EXPECT_EQ(pane->palette().color(QPalette::Base), QColor(QStringLiteral("#2B2B2B")));
    EXPECT_EQ(pane->palette().color(QPalette::Text), QColor(QStringLiteral("#e0e0e0")));
    // Rendered: a spot of the pane left of the centred background picture is dark.
    EXPECT_EQ(pixel_of(pane, QPoint(4, pane->height() - 4)), QColor(QStringLiteral("#2B2B2B")));

    const QColor button_green(QStringLiteral("#4CAF50"));
    for (QPushButton* button : { app.widget<QPushButton>("restart_button"), app.widget<QPushButton>("save_button"),
             app.widget<QPushButton>("start_button") }) {
        EXPECT_EQ(pixel_of(button, QPoint(button->width() / 2, 3)), button_green);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
    app.click("toggle_button");
    EXPECT_NE(pixel_of(pane, QPoint(4, pane->height() - 4)), QColor(QStringLiteral("#2B2B2B")));
    for (QPushButton* button : { app.widget<QPushButton>("restart_button"), app.widget<QPushButton>("save_button"),
             app.widget<QPushButton>("start_button") })
        EXPECT_EQ(pixel_of(button, QPoint(button->width() / 2, 3)), button_green);
}
