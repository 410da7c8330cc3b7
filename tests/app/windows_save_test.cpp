// On the operators' machines Save fails when Excel or WPS holds config/config.ini open (a
// sharing violation) or the file is read-only: both take the branch that asks to close it.
#include "app_harness.h"
#include "ui/configurator_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <windows.h>

using namespace tolvane;
using test::AppHarness;

TEST(WindowsSave, FileHeldOpenByAnotherProgramTakesThePermissionDeniedBranch)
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

TEST(WindowsSave, ReadOnlyFileTakesThePermissionDeniedBranch)
{
    AppHarness app;
    const std::string before = "[General]\r\nsimulate_path = keep me\r\n";
    test::write_file(app.dir / "config" / "config.ini", before);
    const auto path = (app.dir / "config" / "config.ini").wstring();
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Windows refuses every user the write; wine maps the attribute to the file's mode,
    // which root ignores.
    if (HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system lets the user write a read-only file (wine run as root)";
    }
    app.start_up();
    app.widget<QLineEdit>("simulate_path_edit")->setText(QStringLiteral("changed"));
    app.click("save_button");
    app.expect_close_excel_box();
    EXPECT_EQ(app.config_bytes(), before);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); // so the folder can be removed
}
