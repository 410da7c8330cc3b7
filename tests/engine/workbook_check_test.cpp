// The check of the reply workbook: each kind of finding with its row, a sound workbook,
// one that cannot be read, and the pane lines of a run's start.
#include "engine/start_checks.h"
#include "engine/workbook_check.h"
#include "platform/error.h"
#include "recording_sink.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using ::testing::HasSubstr;

std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(TOLVANE_FIXTURES_DIR) / "xlsx" / name;
}

TEST(WorkbookCheck, EachKindOfFindingWithItsRow)
{
    // workbook_check.xlsx (make_check.py): rows 2, 4, 13 and 14 are sound.
    const WorkbookCheck check = check_workbook(fixture("workbook_check.xlsx"));
    EXPECT_EQ(check.rules, 12u);
    const std::pair<std::uint32_t, const char*> expected[] = {
        { 3, "第一列“你好”包含在第 2 行的“你好在吗”中" },
        { 5, "第一列与第 4 行相同" },
        { 6, "第一列“发货 ”开头或结尾有空格" },
        { 7, "文件名“文件夹/合同.pdf”含有路径分隔符" },
        { 8, "“##”后面没有文件名" },
        { 9, "相册回复（含“$$”）：发送的是微信相册中的第一张图片" },
        { 10, "第二列（回复内容）是数字 42，不是文本" },
        { 11, "第二列（回复内容）是空的" },
        { 12, "是空行：自动回复查到这里就会停止" },
    };
    ASSERT_EQ(check.findings.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(check.findings[i].row, expected[i].first);
        EXPECT_THAT(check.findings[i].text, HasSubstr(expected[i].second));
    }
    EXPECT_THAT(finding_line(check.findings[1]), ::testing::StartsWith("第 5 行：第一列与第 4 行相同"));

    // Only the files a phone can hold, each once.
    const auto files = reply_files(fixture("workbook_check.xlsx"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "目录.pdf");
    EXPECT_EQ(files[0].row, 14u);
}

TEST(WorkbookCheck, SoundAndUnreadableWorkbooks)
{
    EXPECT_TRUE(check_workbook(fixture("header_only.xlsx")).findings.empty());
    EXPECT_THROW(check_workbook(fixture("not_a_workbook.xlsx")), Error);
    EXPECT_THROW(check_workbook(fixture("no_such_file.xlsx")), FileError);
    // A match cell that is a number: the lookup stops there, and the check says so.
    const auto number = check_workbook(fixture("match_cell_is_number.xlsx"));
    ASSERT_FALSE(number.findings.empty());
    EXPECT_EQ(number.findings[0].row, 3u);
    EXPECT_THAT(number.findings[0].text, HasSubstr("不是文本：自动回复查到这里就会停止"));
}

TEST(WorkbookCheck, AtStartAtMostTenPaneLines)
{
    test::TestClock clock;
    test::RecordingSink sink;
    RunContext run { sink, clock };
    run.workbook = fixture("workbook_check.xlsx");
    check_workbook_at_start(run);
    ASSERT_EQ(sink.pane.size(), 9u);
    EXPECT_THAT(sink.pane[0], ::testing::StartsWith("自动回复配置第 3 行：第一列“你好”包含在第 2 行"));
    sink.clear();
    run.workbook = fixture("not_a_workbook.xlsx");
    check_workbook_at_start(run);
    ASSERT_EQ(sink.pane.size(), 1u);
    EXPECT_THAT(sink.pane[0], ::testing::StartsWith("自动回复配置无法读取："));

    WorkbookCheck many;
    for (std::uint32_t row = 2; row < 14; ++row)
        many.findings.push_back({ row, "第二列（回复内容）是空的" });
    const auto lines = workbook_start_lines(many);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], "自动回复配置第 10 行：第二列（回复内容）是空的");
    EXPECT_THAT(lines[9], HasSubstr("还有 3 个问题未列出"));
}

} // namespace
} // namespace tolvane
