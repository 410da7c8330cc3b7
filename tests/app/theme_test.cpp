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
        auto& view = *app.start_up().view;
        EXPECT_EQ(view.day_mode, day) << hour << ":" << minute;
        EXPECT_EQ(view.tab_stylesheet, day ? day_stylesheet() : night_stylesheet());
        EXPECT_EQ(view.tab_widget->styleSheet(), view.tab_stylesheet);
    }
}

TEST(Theme, ToggleTwiceGivesBackTheFirstThemeAndSaysEachOne)
{
    AppHarness app;
    app.clock.set_now(TestClock::local(2026, 6, 1, 10, 0, 0));
    auto& view = *app.start_up().view;
    const QString first = view.tab_widget->styleSheet();
    QTest::mouseClick(view.toggle_button, Qt::LeftButton);
    EXPECT_FALSE(view.day_mode);
    EXPECT_EQ(view.tab_widget->styleSheet(), night_stylesheet());
    QTest::mouseClick(view.toggle_button, Qt::LeftButton);
    EXPECT_TRUE(view.day_mode);
    EXPECT_EQ(view.tab_widget->styleSheet(), first);
    EXPECT_EQ(app.console.out_lines(), (std::vector<std::string> { "夜晚模式", "白天模式" }));
    EXPECT_FALSE(view.toggle_button->icon().isNull());
}

TEST(Theme, SheetIsSetOnTheTabWidgetAlone)
{
    AppHarness app;
    auto& view = *app.start_up().view;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (widget != view.tab_widget) {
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
    auto& view = *app.start_up().view;
    view.show();
    view.tab_widget->setCurrentIndex(1);
    QTest::qWait(10);
    auto* pane = view.output_text_edit;
    pane->ensurePolished();
    EXPECT_EQ(pane->palette().color(QPalette::Base), QColor(QStringLiteral("#2B2B2B")));
    EXPECT_EQ(pane->palette().color(QPalette::Text), QColor(QStringLiteral("#e0e0e0")));
    // Rendered: a spot of the pane left of the centred background picture is dark.
    EXPECT_EQ(pixel_of(pane, QPoint(4, pane->height() - 4)), QColor(QStringLiteral("#2B2B2B")));

    const QColor button_green(QStringLiteral("#4CAF50"));
    for (QPushButton* button : { view.restart_button, view.save_button, view.start_button }) {
        EXPECT_EQ(pixel_of(button, QPoint(button->width() / 2, 3)), button_green);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
    QTest::mouseClick(view.toggle_button, Qt::LeftButton);
    EXPECT_NE(pixel_of(pane, QPoint(4, pane->height() - 4)), QColor(QStringLiteral("#2B2B2B")));
    for (QPushButton* button : { view.restart_button, view.save_button, view.start_button })
        EXPECT_EQ(pixel_of(button, QPoint(button->width() / 2, 3)), button_green);
}
