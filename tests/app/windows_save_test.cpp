// On the operators' machines Save fails when Excel or WPS holds config/config.ini open (a
// sharing violation: the box asks to close it) or the file is read-only (said as such).
#include "app_harness.h"
#include "ui/configurator_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <windows.h>

using namespace tolvane;
using test::AppHarness;

TEST(WindowsSave, FileHeldOpenByAnotherProgramAsksToCloseExcel)
{
    AppHarness app;
    const std::string before = "[General]\r\nsimulate_path = keep me\r\n";
    test::write_file(app.dir / "config" / "config.ini", before);
    app.start_up();
    // As Excel holds a file it has open: nobody else may write it.
    HANDLE held = CreateFileW((app.dir / "config" / "config.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("changed"));
    app.click("save_button");
    CloseHandle(held);
    app.expect_close_excel_box();
    EXPECT_EQ(app.config_bytes(), before);
}

TEST(WindowsSave, ReadOnlyFileIsSaidToBeReadOnly)
{
    AppHarness app;
    const std::string before = "[General]\r\nsimulate_path = keep me\r\n";
    test::write_file(app.dir / "config" / "config.ini", before);
    const auto path = (app.dir / "config" / "config.ini").wstring();
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    app.start_up();
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("changed"));
    app.click("save_button");
    ASSERT_EQ(app.dialogs.boxes.size(), 1u);
    EXPECT_EQ(app.dialogs.boxes[0].text,
        QStringLiteral("错误提示: 配置文件 config/config.ini 是只读的，没有保存；请在文件属性中取消“只读”后再保存"));
    EXPECT_EQ(app.config_bytes(), before);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); // so the folder can be removed
}
