#include "ui/configurator_view.h"

#include "app/app_services.h"
#include "app/configurator_controller.h"
#include "app/dialogs.h"
#include "app/product_settings.h"
#include "ui/themes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <string>

namespace tolvane {

namespace {

const char* const main_button_style
    = "QPushButton { background-color: #4CAF50; color: white; border: 2px solid #4CAF50; border-radius: 5px; "
      "padding: 5px 10px; width: 100px; }"
      "QPushButton:hover { background-color: #45a049; border: 2px solid #45a049; }";

const char* const short_button_style
    = "QPushButton { border: 2px solid #4CAF50; border-radius: 5px; padding: 5px 10px; width: 50px; }"
      "QPushButton:hover { background-color: #45a049; color: white; border: 2px solid #45a049; }";

const char* const run_tab_style = "background-image: url(img/bg.png); background-repeat: no-repeat; "
                                  "background-position: center;";

const char* const banner = "********** Tolvane **********";

QHBoxLayout* service_row(QCheckBox* checkbox, const QList<QWidget*>& rest)
{
    auto* row = new QHBoxLayout;
    row->addWidget(checkbox);
    row->addWidget(new QLabel(QStringLiteral("开发中: ")));
    for (QWidget* widget : rest)
        row->addWidget(widget);
    return row;
}

} // namespace

ConfiguratorView::ConfiguratorView(ConfiguratorController& controller_)
    : controller(controller_)
    , current_version(product_version())
{
    setWindowTitle(title + " " + current_version);

    const QSize screen = services().screen_size();
    const int sw = screen.width();
    const int sh = screen.height();
    const int qw = sw / 4;
    const int qh = sh / 4;
    setGeometry(100, 100, std::max(640, qw), std::max(480, qh));
    setWindowIcon(QIcon(QStringLiteral("img/favicon.ico")));

    auto* central = new QWidget(this);
    central->setObjectName("central_widget");
    auto* central_layout = new QVBoxLayout(central);
    setCentralWidget(central);
    // Placed from the quarter size, not from the size set above: a window widened to its
    // minimum sits off centre, as operators have always seen it.
    move((sw - qw) / 2, (sh - qh) / 2);

    build_menus();

    tab_widget = new QTabWidget(central);
    tab_widget->setObjectName("tab_widget");
    central_layout->addWidget(tab_widget);
    tab1 = new QWidget;
    tab1->setObjectName("tab1");
    tab2 = new QWidget;
    tab2->setObjectName("tab2");
    tab_widget->addTab(tab1, QStringLiteral("配置"));
    tab_widget->addTab(tab2, QStringLiteral("运行窗口"));
    tab2->setStyleSheet(run_tab_style);

    day_mode = is_day_hour(local_time(services().environment.clock.now()).tm_hour);
    apply_stylesheet();

    build_configuration_tab();
    build_button_row(central_layout);
    build_run_pane(qh);

    set_font_style({ add_friend_checkbox, auto_reply_checkbox, send_heart_checkbox });
    set_button_style(restart_button);
    set_button_style(save_button);
    set_button_style(start_button);
    set_button_style_inside_short(simulate_path_button);
}

void ConfiguratorView::build_configuration_tab()
{
    auto* layout = new QVBoxLayout(tab1);
    auto* form = new QFormLayout;
    auto* path_row = new QHBoxLayout;
    simulate_path_edit = new QLineEdit;
    simulate_path_edit->setObjectName("simulate_path_edit");
    simulate_path_edit->setAlignment(Qt::AlignLeft);
    simulate_path_edit->setPlaceholderText(QStringLiteral("必填，加载模拟器路径"));
    simulate_path_button = new QPushButton(QStringLiteral("加载"));
    simulate_path_button->setObjectName("simulate_path_button");
    connect(simulate_path_button, &QPushButton::clicked, this, &ConfiguratorView::select_simulate_path);
    path_row->addWidget(simulate_path_edit);
    path_row->addWidget(simulate_path_button);
    form->addRow(create_required_label(QStringLiteral("模拟器路径")), path_row);
    layout->addLayout(form);

    add_friend_checkbox = new QCheckBox(QStringLiteral("自动通过好友"));
    add_friend_checkbox->setObjectName("add_friend_checkbox");
    auto_reply_checkbox = new QCheckBox(QStringLiteral("自动客服回复"));
    auto_reply_checkbox->setObjectName("auto_reply_checkbox");
    send_heart_checkbox = new QCheckBox(QStringLiteral("朋友圈点赞"));
    send_heart_checkbox->setObjectName("send_heart_checkbox");
    add_friend_tag_LineEdit = new QLineEdit;
    add_friend_tag_LineEdit->setObjectName("add_friend_tag_LineEdit");
    add_friend_prename_LineEdit = new QLineEdit;
    add_friend_prename_LineEdit->setObjectName("add_friend_prename_LineEdit");
    add_friend_hello_LineEdit = new QLineEdit;
    add_friend_hello_LineEdit->setObjectName("add_friend_hello_LineEdit");

    auto label = [](const char* text) { return new QLabel(QString::fromUtf8(text)); };
    auto* services = new QVBoxLayout;
    services->addLayout(service_row(add_friend_checkbox,
        { label("添加好友分组标签"), add_friend_tag_LineEdit, label("添加名称前缀"), add_friend_prename_LineEdit,
            label("打招呼用语"), add_friend_hello_LineEdit }));
    services->addLayout(service_row(auto_reply_checkbox,
        { label("发送表情包"), label("发送位置"), label("发送红包"), label("发送名片"), label("发送我的收藏"),
            label("发送音乐") }));
    services->addLayout(service_row(send_heart_checkbox, { label("点赞黑名单"), label("自动/随机评论") }));
    services->addStretch(1);
    layout->addLayout(services);
}

void ConfiguratorView::build_button_row(QVBoxLayout* central_layout)
{
    auto* row = new QHBoxLayout;
    toggle_button = new QPushButton;
    toggle_button->setObjectName("toggle_button");
    toggle_button->setIcon(QIcon(QStringLiteral("img/sun_moon.png")));
    toggle_button->setIconSize(QSize(32, 32));
    toggle_button->setFixedSize(40, 40);
    restart_button = new QPushButton(QStringLiteral("停止/重启"));
    restart_button->setObjectName("restart_button");
    save_button = new QPushButton(QStringLiteral("保存"));
    save_button->setObjectName("save_button");
    start_button = new QPushButton(QStringLiteral("开始"));
    start_button->setObjectName("start_button");
    start_button->setToolTip(QStringLiteral("保存配置并开始运行上传任务"));

    row->addWidget(toggle_button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(restart_button);
    row->addWidget(save_button);
    row->addWidget(start_button);
    central_layout->addLayout(row);

    connect(toggle_button, &QPushButton::clicked, this, &ConfiguratorView::toggle_mode);
    connect(restart_button, &QPushButton::clicked, this, [this] { controller.restart_application(); });
    connect(save_button, &QPushButton::clicked, this, [this] { controller.save_config(false); });
    connect(start_button, &QPushButton::clicked, this, [this] { controller.start(); });
    connect(this, &ConfiguratorView::check_for_update_signal, this, [this] { controller.check_for_update(); });
}

void ConfiguratorView::build_run_pane(int pane_height)
{
    auto* layout = new QVBoxLayout(tab2);
    output_text_edit = new QPlainTextEdit;
    output_text_edit->setObjectName("output_text_edit");
    // The window does not wait for the release notes: their banner takes the top of the
    // pane when they are in, above whatever start-up has written meanwhile.
    services().release_notes_digest(release_notes_url(services().environment), this, [this](const QString& digest) {
        QTextCursor top(output_text_edit->document());
        top.movePosition(QTextCursor::Start);
        top.insertText(initial_run_text(digest) + (output_text_edit->document()->isEmpty() ? "" : "\n"));
    });
    output_text_edit->setReadOnly(true);
    output_text_edit->setFixedHeight(pane_height);
    layout->addWidget(output_text_edit);
    layout->addStretch();
    // Lines that came while the run tab was hidden were not laid out, so the scroll range
    // they left is stale: the pane goes to its end again once the shown tab is laid out.
    connect(tab_widget, &QTabWidget::currentChanged, this, [this](int index) {
        if (tab_widget->widget(index) != tab2)
            return;
        scroll_run_pane_to_end();
        QTimer::singleShot(0, this, [this] { scroll_run_pane_to_end(); });
    });
}

QString ConfiguratorView::initial_run_text(const QString& digest)
{
    return QString::fromUtf8(banner) + "\n" + digest + "\n\n" + QString::fromUtf8(banner);
}

QString ConfiguratorView::release_notes_url(const Environment& environment)
{
    return product_site_url(environment) + QStringLiteral("/tolvane_update_note/");
}

void ConfiguratorView::append_output_message(const QString& message)
{
    output_text_edit->appendPlainText(message);
    output_text_edit->repaint();
    scroll_run_pane_to_end();
}

void ConfiguratorView::scroll_run_pane_to_end()
{
    QScrollBar* bar = output_text_edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ConfiguratorView::select_simulate_path()
{
    // A slot of a button: a dialog that fails, for whatever reason, is one line on
    // standard output and the path stays.
    try {
        auto path = services().dialogs.open_file_name(
            QStringLiteral("选择exe文件"), QString(), QStringLiteral("配置文件 (*.exe);;所有文件 (*)"));
        if (path)
            simulate_path_edit->setText(*path);
    } catch (const std::exception& failure) {
        services().environment.console.out(std::string("Error in select_file: ") + failure.what());
    }
}

void ConfiguratorView::apply_stylesheet()
{
    tab_stylesheet = day_mode ? day_stylesheet() : night_stylesheet();
    tab_widget->setStyleSheet(tab_stylesheet);
}

void ConfiguratorView::toggle_mode()
{
    day_mode = !day_mode;
    services().environment.console.out(day_mode ? "白天模式" : "夜晚模式");
    toggle_button->setIcon(QIcon(QStringLiteral("img/sun_moon.png")));
    apply_stylesheet();
}

void ConfiguratorView::show_run_tab()
{
    tab_widget->setCurrentIndex(1);
}

void ConfiguratorView::show_window()
{
    show();
}

ConfigValues ConfiguratorView::form_values() const
{
    ConfigValues values;
    values.simulate_path = simulate_path_edit->text().toStdString();
    values.add_friend = add_friend_checkbox->isChecked();
    values.auto_reply = auto_reply_checkbox->isChecked();
    values.send_heart = send_heart_checkbox->isChecked();
    return values;
}

void ConfiguratorView::set_form_values(const ConfigValues& values)
{
    simulate_path_edit->setText(QString::fromStdString(values.simulate_path));
    add_friend_checkbox->setChecked(values.add_friend);
    auto_reply_checkbox->setChecked(values.auto_reply);
    send_heart_checkbox->setChecked(values.send_heart);
}

void ConfiguratorView::set_start_enabled(bool enabled)
{
    start_button->setEnabled(enabled);
}

const AppServices& ConfiguratorView::services() const
{
    return controller.services();
}

QLabel* ConfiguratorView::create_required_label(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font(QStringLiteral("Microsoft YaHei"), 10);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #4CAF50;"));
    return label;
}

void ConfiguratorView::set_font_style(const QList<QWidget*>& widgets)
{
    for (QWidget* widget : widgets)
        widget->setFont(QFont(QStringLiteral("Microsoft YaHei"), 9));
}

void ConfiguratorView::set_button_style(QPushButton* button)
{
    button->setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 10));
    button->setStyleSheet(QString::fromUtf8(main_button_style));
}

void ConfiguratorView::set_button_style_inside_short(QPushButton* button)
{
    button->setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 8));
    button->setStyleSheet(QString::fromUtf8(short_button_style));
}

} // namespace tolvane
