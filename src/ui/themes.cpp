#include "ui/themes.h"

namespace tolvane {

namespace {
const char* const font_family = "\"Microsoft YaHei\", Verdana, sans-serif";
} // namespace

QString day_stylesheet()
{
    return QStringLiteral(
        "QTabBar::tab { width: 120px; height: 30px; font-family: %1; font-size: 10pt; color: #E0E0E0; "
        "padding: 5px; border: 2px solid #fff; background-color: rgba(76, 175, 80, 0.8); "
        "border-top-left-radius: 10px; border-top-right-radius: 10px; }\n"
        "QTabBar::tab:selected { font-size: 10pt; font-weight: bold; color: white; background-color: #45a049; "
        "border: 2px solid #45a049; }\n"
        "QTabWidget::pane { border: 2px solid #4CAF50; border-radius: 5px; }\n"
        "QLineEdit { border: 2px solid #4CAF50; border-radius: 5px; padding: 5px; }\n"
        "QPushButton { border-radius: 5px; padding: 5px; }\n"
        "QPushButton:hover { background-color: #4CAF50; }\n"
        "QCheckBox { border: 0px solid #4CAF50; padding: 5px; font-size: 9pt; border-radius: 5px; "
        "text-align: center; }\n"
        "QScrollBar:vertical { background-color: #eee; color: white; }\n"
        "QScrollBar::handle:vertical { background-color: #4CAF50; min-height: 20px; }\n"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { background: none; }\n"
        "QScrollBar:horizontal { background-color: #eee; }\n"
        "QScrollBar::handle:horizontal { background-color: #4CAF50; min-width: 20px; }\n"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { background: none; }\n"
        "QPlainTextEdit { font-size: 9pt; font-family: %1; border: 1px solid #4CAF50; padding: 5px; }\n")
        .arg(QString::fromUtf8(font_family));
}

QString night_stylesheet()
{
    return QStringLiteral(
        "QTabBar::tab { width: 120px; height: 30px; font-family: %1; font-size: 10pt; color: #e0e0e0; "
        "padding: 5px; border: 2px solid #ffffff; background-color: rgba(76, 169, 87, 0.8); "
        "border-top-left-radius: 10px; border-top-right-radius: 10px; }\n"
        "QTabBar::tab:selected { font-size: 10pt; font-weight: bold; background-color: #45a049; "
        "border: 2px solid #45a049; }\n"
        "QTabWidget::pane { border: 2px solid #4CAF50; background-color: #2B2B2B; border-radius: 5px; }\n"
        "QLineEdit { background-color: #3e3e3e; color: #e0e0e0; border: 2px solid #4CAF50; "
        "border-radius: 5px; padding: 5px; }\n"
        "QPushButton { background-color: #3e3e3e; color: #e0e0e0; border-radius: 5px; padding: 5px; }\n"
        "QPushButton:hover { background-color: #4CAF50; }\n"
        "QCheckBox { background-color: #1E1E1E; color: #e0e0e0; border: 0px solid #4CAF50; padding: 5px; "
        "font-size: 9pt; border-radius: 5px; text-align: center; }\n"
        "QScrollBar:vertical { background-color: #1E1E1E; color: white; }\n"
        "QScrollBar::handle:vertical { background-color: #4CAF50; min-height: 20px; }\n"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { background: none; }\n"
        "QScrollBar:horizontal { background-color: #1E1E1E; }\n"
        "QScrollBar::handle:horizontal { background-color: #4CAF50; min-width: 20px; }\n"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { background: none; }\n"
        "QPlainTextEdit { background-color: #2B2B2B; color: #e0e0e0; font-size: 9pt; font-family: %1; "
        "border: 1px solid #4CAF50; padding: 5px; }\n")
        .arg(QString::fromUtf8(font_family));
}

bool is_day_hour(int hour)
{
    return hour >= 7 && hour < 20;
}

} // namespace tolvane
