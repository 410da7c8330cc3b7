#include "app_harness.h"
#include "ui/configurator_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace tolvane;
using test::AppHarness;

TEST(Window, GeometryFollowsThePrimaryScreen)
{
    struct Case {
        QSize screen;
        QPoint position;
        QSize size;
        int pane_height;
    } cases[] = {
        { { 800, 600 }, { 300, 225 }, { 640, 480 }, 150 }, // widened and heightened: off centre both ways
        { { 3840, 2160 }, { 1440, 810 }, { 960, 540 }, 540 }, // quarter size, centred
        { { 2400, 2000 }, { 900, 750 }, { 640, 500 }, 500 }, // only widened: off centre to the right
        { { 2560, 1600 }, { 960, 600 }, { 640, 480 }, 400 }, // quarter 640x400: heightened only
    };
    for (const auto& c : cases) {
        AppHarness app;
        app.screen = c.screen;
        app.start_up();
        auto& view = app.window();
        EXPECT_EQ(view.pos(), c.position) << c.screen.width();
        EXPECT_EQ(view.size(), c.size) << c.screen.width();
        EXPECT_EQ(app.widget<QPlainTextEdit>("output_text_edit")->minimumHeight(), c.pane_height);
        EXPECT_EQ(app.widget<QPlainTextEdit>("output_text_edit")->maximumHeight(), c.pane_height);
    }
}

TEST(Window, TitleTabsAndButtons)
{
    AppHarness app;
    app.start_up();
    auto& view = app.window();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Tolvane 1.0.0"));
    EXPECT_FALSE(view.windowIcon().isNull());
    ASSERT_EQ(app.widget<QTabWidget>("tab_widget")->count(), 2);
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->tabText(0), QStringLiteral("配置"));
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->tabText(1), QStringLiteral("运行窗口"));
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->widget(0), app.widget<QWidget>("tab1"));
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->widget(1), app.widget<QWidget>("tab2"));
    EXPECT_EQ(app.widget<QTabWidget>("tab_widget")->currentIndex(), 0);
    EXPECT_EQ(app.widget<QWidget>("tab2")->styleSheet(),
        QStringLiteral("background-image: url(img/bg.png); background-repeat: "
                       "no-repeat; background-position: center;"));

    EXPECT_EQ(app.widget<QPushButton>("restart_button")->text(), QStringLiteral("停止/重启"));
    EXPECT_EQ(app.widget<QPushButton>("save_button")->text(), QStringLiteral("保存"));
    EXPECT_EQ(app.widget<QPushButton>("start_button")->text(), QStringLiteral("开始"));
    EXPECT_EQ(app.widget<QPushButton>("start_button")->toolTip(), QStringLiteral("保存配置并开始运行上传任务"));
    EXPECT_EQ(app.widget<QPushButton>("toggle_button")->size(), QSize(40, 40));
    EXPECT_EQ(app.widget<QPushButton>("toggle_button")->iconSize(), QSize(32, 32));
    EXPECT_FALSE(app.widget<QPushButton>("toggle_button")->icon().isNull());

    for (QPushButton* button : { app.widget<QPushButton>("restart_button"), app.widget<QPushButton>("save_button"),
             app.widget<QPushButton>("start_button") }) {
        EXPECT_EQ(button->font().family(), QStringLiteral("Microsoft YaHei UI"));
        EXPECT_EQ(button->font().pointSize(), 10);
        EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("width: 100px")));
        EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("QPushButton:hover { background-color: #45a049;")));
    }
    EXPECT_EQ(app.widget<QPushButton>("simulate_path_button")->text(), QStringLiteral("加载"));
    EXPECT_EQ(app.widget<QPushButton>("simulate_path_button")->font().pointSize(), 8);
    EXPECT_TRUE(app.widget<QPushButton>("simulate_path_button")->styleSheet().contains(QStringLiteral("width: 50px")));

    // Button row: toggle, stretch, then the three main buttons, left to right.
    auto* row = qobject_cast<QHBoxLayout*>(view.centralWidget()->layout()->itemAt(1)->layout());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(0)->widget(), app.widget<QPushButton>("toggle_button"));
    EXPECT_EQ(row->itemAt(0)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_NE(row->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(2)->widget(), app.widget<QPushButton>("restart_button"));
    EXPECT_EQ(row->itemAt(3)->widget(), app.widget<QPushButton>("save_button"));
    EXPECT_EQ(row->itemAt(4)->widget(), app.widget<QPushButton>("start_button"));
}

TEST(Window, ConfigurationTabRows)
{
    AppHarness app;
    app.start_up();
    EXPECT_EQ(app.widget<QLineEdit>("simulate_path_edit")->placeholderText(), QStringLiteral("必填，加载模拟器路径"));
    auto* form = app.widget<QWidget>("tab1")->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    auto* label = qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("模拟器路径"));
    EXPECT_EQ(label->font().family(), QStringLiteral("Microsoft YaHei"));
    EXPECT_EQ(label->font().pointSize(), 10);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color: #4CAF50;"));

    struct Row {
        QCheckBox* box;
        QString text;
        QStringList after;
    } rows[] = {
        { app.widget<QCheckBox>("add_friend_checkbox"), QStringLiteral("自动通过好友"),
            { "开发中: ", "添加好友分组标签", "<edit>", "添加名称前缀", "<edit>", "打招呼用语", "<edit>" } },
        { app.widget<QCheckBox>("auto_reply_checkbox"), QStringLiteral("自动客服回复"),
            { "开发中: ", "发送表情包", "发送位置", "发送红包", "发送名片", "发送我的收藏", "发送音乐" } },
        { app.widget<QCheckBox>("send_heart_checkbox"), QStringLiteral("朋友圈点赞"),
            { "开发中: ", "点赞黑名单", "自动/随机评论" } },
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.box->text(), r.text);
        EXPECT_EQ(r.box->font().family(), QStringLiteral("Microsoft YaHei"));
        EXPECT_EQ(r.box->font().pointSize(), 9);
        // Find the row layout that holds the box and read its widgets in order.
        QHBoxLayout* row = nullptr;
        for (auto* layout : app.widget<QWidget>("tab1")->findChildren<QHBoxLayout*>()) {
            if (layout->indexOf(r.box) == 0)
                row = layout;
        }
        ASSERT_NE(row, nullptr) << r.text.toStdString();
        QStringList seen;
        for (int i = 1; i < row->count(); ++i) {
            QWidget* w = row->itemAt(i)->widget();
            if (auto* l = qobject_cast<QLabel*>(w))
                seen << l->text();
            else if (qobject_cast<QLineEdit*>(w))
                seen << "<edit>";
        }
        EXPECT_EQ(seen, r.after) << r.text.toStdString();
    }
}

TEST(Window, PathDialog)
{
    AppHarness app;
    app.start_up();
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("D:/old/player.exe"));

    app.dialogs.file_answer = std::nullopt; // cancelled
    app.click("simulate_path_button");
    EXPECT_EQ(app.widget<QLineEdit>("simulate_path_edit")->text(), QStringLiteral("D:/old/player.exe"));
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].title, QStringLiteral("选择exe文件"));
    EXPECT_EQ(app.dialogs.boxes[0].text, QStringLiteral("配置文件 (*.exe);;所有文件 (*)"));

    app.dialogs.file_answer = QStringLiteral("C:/Program Files/MuMu/NemuPlayer.exe");
    app.click("simulate_path_button");
    EXPECT_EQ(
        app.widget<QLineEdit>("simulate_path_edit")->text(), QStringLiteral("C:/Program Files/MuMu/NemuPlayer.exe"));

    app.dialogs.file_dialog_fails = true;
    app.click("simulate_path_button");
    EXPECT_EQ(
        app.widget<QLineEdit>("simulate_path_edit")->text(), QStringLiteral("C:/Program Files/MuMu/NemuPlayer.exe"));
    EXPECT_EQ(app.console.out_lines(), std::vector<std::string> { "Error in select_file: dialog broke" });
}

TEST(Window, AppendBringsTheEndBackIntoView)
{
    AppHarness app;
    app.screen = { 800, 600 };
    app.start_up();
    auto& view = app.window();
    view.show();
    for (int i = 0; i < 200; ++i)
        view.append_output_message(QStringLiteral("行 %1").arg(i));
    QScrollBar* bar = app.widget<QPlainTextEdit>("output_text_edit")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0); // the operator scrolls up
    view.append_output_message(QStringLiteral("最新"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(app.widget<QPlainTextEdit>("output_text_edit")->toPlainText().endsWith(QStringLiteral("行 199\n最新")));
    EXPECT_TRUE(app.widget<QPlainTextEdit>("output_text_edit")->isReadOnly());
}

// Lines that come while the configuration tab is in front are laid out only when the run
// tab is opened: the pane then shows its newest line, however the tab is opened.
TEST(Window, RunTabOpensAtTheNewestLine)
{
    for (const bool by_run_start : { true, false }) {
        AppHarness app;
        app.screen = { 800, 600 };
        app.start_up();
        auto& view = app.window();
        view.show();
        QApplication::processEvents();
        auto* pane = app.widget<QPlainTextEdit>("output_text_edit");
        // Long lines: how many rows they wrap into depends on the pane's width, which a
        // hidden pane does not have yet.
        for (int i = 0; i < 300; ++i)
            view.append_output_message(QStringLiteral("行 %1 ").arg(i) + QString(120, QChar(u'长')));
        if (by_run_start)
            view.show_run_tab();
        else
            app.widget<QTabWidget>("tab_widget")->setCurrentIndex(1);
        QApplication::processEvents();
        QScrollBar* bar = pane->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << by_run_start;
        EXPECT_EQ(bar->value(), bar->maximum()) << by_run_start;
        const QTextCursor bottom = pane->cursorForPosition(QPoint(2, pane->viewport()->height() - 2));
        EXPECT_TRUE(bottom.block().text().startsWith(QStringLiteral("行 299 "))) << by_run_start;
    }
}

TEST(Window, RunPaneStartsWithTheDigestBetweenBanners)
{
    EXPECT_EQ(ConfiguratorView::initial_run_text(QStringLiteral("\n修复\n新增")),
        QStringLiteral("********** Tolvane **********\n\n修复\n新增\n\n********** Tolvane **********"));
}
