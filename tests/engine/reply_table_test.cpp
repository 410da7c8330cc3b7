#include "engine/reply_table.h"

#include "temp_dir.h"
#include "test_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using ::testing::HasSubstr;
using xlsx::Cell;

std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(TOLVANE_FIXTURES_DIR) / "xlsx" / name;
}

enum class Outcome { reply, none, fails };

struct Case {
    const char* workbook;
    const char* message;
    Outcome outcome;
    std::uint32_t row; // the rule that answered, or the row that stopped the lookup
    Cell reply;
};

const Case cases[] = {
    // reply_rules.xlsx: 你好在吗, 价格, 价格表, 图片, 相册, 两个标记, 资料, Hello, ＡＢＣ, " 空格 ",
    // then 数字回复 (42), 空回复 (no reply cell), 日期回复 (a date); formatted empty rows below.
    { "reply_rules.xlsx", "你好在吗", Outcome::reply, 2, xlsx::text_cell("您好，有什么可以帮您？") },
    { "reply_rules.xlsx", "你好", Outcome::reply, 2, xlsx::text_cell("您好，有什么可以帮您？") },
    { "reply_rules.xlsx", "在吗", Outcome::reply, 2, xlsx::text_cell("您好，有什么可以帮您？") },
    { "reply_rules.xlsx", "", Outcome::reply, 2, xlsx::text_cell("您好，有什么可以帮您？") },
    { "reply_rules.xlsx", "你好呀", Outcome::none, 0, {} },
    { "reply_rules.xlsx", "你好在吗？", Outcome::none, 0, {} }, // longer than the cell
    { "reply_rules.xlsx", "关键词", Outcome::none, 0, {} }, // the header is no rule
    { "reply_rules.xlsx", "价", Outcome::reply, 3, xlsx::text_cell("资料##a##价格表.pdf") }, // upper rule wins
    { "reply_rules.xlsx", "价格表", Outcome::reply, 4, xlsx::text_cell("价格表另有回复") },
    { "reply_rules.xlsx", "图片", Outcome::reply, 5, xlsx::text_cell("$$") },
    { "reply_rules.xlsx", "相册", Outcome::reply, 6, xlsx::text_cell("请看$$") },
    { "reply_rules.xlsx", "两个标记", Outcome::reply, 7, xlsx::text_cell("$$##价格表.pdf") },
    { "reply_rules.xlsx", "资料", Outcome::reply, 8, xlsx::text_cell("资料##") },
    { "reply_rules.xlsx", "hello", Outcome::none, 0, {} }, // no case folding
    { "reply_rules.xlsx", "ABC", Outcome::none, 0, {} }, // no width folding
    { "reply_rules.xlsx", "空格", Outcome::reply, 11, xlsx::text_cell("带空格的规则") },
    { "reply_rules.xlsx", " 空格 ", Outcome::reply, 11, xlsx::text_cell("带空格的规则") },
    { "reply_rules.xlsx", "空格  ", Outcome::none, 0, {} }, // no trimming
    { "reply_rules.xlsx", "数字回复", Outcome::reply, 12, xlsx::number_cell(42) },
    { "reply_rules.xlsx", "空回复", Outcome::reply, 13, Cell {} },
    { "reply_rules.xlsx", "日期回复", Outcome::reply, 14, xlsx::date_cell(45296) },
    { "header_only.xlsx", "关键词", Outcome::none, 0, {} },
    { "header_only.xlsx", "", Outcome::none, 0, {} },
    // An empty row between rules: rows above still answer, the rest stops there.
    { "empty_row_between_rules.xlsx", "你好", Outcome::reply, 2, xlsx::text_cell("在的") },
    { "empty_row_between_rules.xlsx", "价格", Outcome::fails, 3, {} },
    { "empty_row_between_rules.xlsx", "别的", Outcome::fails, 3, {} },
    { "match_cell_is_number.xlsx", "你好", Outcome::reply, 2, xlsx::text_cell("在的") },
    { "match_cell_is_number.xlsx", "价格", Outcome::fails, 3, {} },
    { "match_cell_is_number.xlsx", "123", Outcome::fails, 3, {} },
    { "match_cell_is_date.xlsx", "价格", Outcome::fails, 3, {} },
    { "match_cell_is_boolean.xlsx", "TRUE", Outcome::fails, 3, {} },
    { "match_cell_is_empty.xlsx", "价格", Outcome::fails, 3, {} },
    // One column only: no match is fine, a match has no reply column to give.
    { "one_column.xlsx", "别的", Outcome::none, 0, {} },
    { "one_column.xlsx", "价格", Outcome::fails, 3, {} },
    // Other writers.
    { "inline_strings.xlsx", "价格", Outcome::reply, 3, xlsx::text_cell("资料##价格表.pdf") },
    { "inline_strings.xlsx", "错误", Outcome::reply, 4, xlsx::error_cell("#N/A") },
    { "no_cell_references.xlsx", "价格", Outcome::reply, 3, xlsx::number_cell(100) },
    { "rules_libreoffice.xlsx", "你好", Outcome::reply, 2, xlsx::text_cell("您好，有什么可以帮您？") },
    { "rules_libreoffice.xlsx", "日期", Outcome::fails, 4, {} },
    { "first_sheet_not_sheet1.xlsx", "你好", Outcome::reply, 2, xlsx::text_cell("第一个工作表的回复") },
};

TEST(ReplyTable, LookupCases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.workbook) + " [" + c.message + "]");
        try {
            const auto result = lookup_reply(fixture(c.workbook), c.message);
            const auto reply = read_response_from_excel(fixture(c.workbook), c.message);
            ASSERT_NE(c.outcome, Outcome::fails) << "no failure";
            if (c.outcome == Outcome::none) {
                EXPECT_FALSE(result.row);
                EXPECT_FALSE(reply);
            } else {
                EXPECT_EQ(result.row, c.row);
                EXPECT_EQ(result.reply, c.reply);
                ASSERT_TRUE(reply);
                EXPECT_EQ(*reply, c.reply);
            }
        } catch (const ReplyTableError& e) {
            EXPECT_EQ(c.outcome, Outcome::fails) << e.what();
            EXPECT_EQ(e.row(), c.row) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.workbook));
        }
    }
}

TEST(ReplyTable, FailuresSayWhatStoppedTheLookup)
{
    auto message_of = [](const char* workbook, const char* message) {
        try {
            read_response_from_excel(fixture(workbook), message);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_THAT(message_of("empty_row_between_rules.xlsx", "价格"), HasSubstr("第 3 行是空行"));
    EXPECT_THAT(
        message_of("match_cell_is_number.xlsx", "价格"), HasSubstr("第 3 行的第一列（匹配内容）是数字 123，不是文本"));
    EXPECT_THAT(message_of("match_cell_is_date.xlsx", "价格"), HasSubstr("是日期 2024-01-05"));
    EXPECT_THAT(message_of("one_column.xlsx", "你好"), HasSubstr("只有一列：第 2 行匹配了消息"));
    EXPECT_THAT(message_of("missing.xlsx", "你好"), HasSubstr("找不到工作簿文件"));
    EXPECT_THROW(read_response_from_excel(fixture("missing.xlsx"), "你好"), FileError);
    EXPECT_THROW(read_response_from_excel(fixture("truncated.xlsx"), "你好"), FormatError);
}

TEST(ReplyTable, WorkbookIsReadAnewForEveryLookup)
{
    test::TempDir dir;
    const auto path = dir / "config" / "自动回复配置.xlsx";
    test::write_file(path, test::read_file(fixture("reply_rules.xlsx")));
    EXPECT_EQ(read_response_from_excel(path, "你好"), xlsx::text_cell("您好，有什么可以帮您？"));
    test::write_file(path, test::read_file(fixture("empty_row_between_rules.xlsx")));
    EXPECT_EQ(read_response_from_excel(path, "你好"), xlsx::text_cell("在的"));
}

TEST(ReplyTable, WorkbookBeingSavedIsReadAgainAfterOneAndThreeSeconds)
{
    // What is at the workbook's path before each reading, as a spreadsheet program's save
    // leaves it: nothing, a half-written file, the whole workbook.
    enum class State { missing, half, whole, bad_rule };
    struct Case {
        const char* name;
        std::vector<State> states; // before the first reading, then after each wait
        bool answers;
        std::vector<double> waits;
    } cases[] = {
        { "there", { State::whole }, true, {} },
        { "back after 1 s", { State::missing, State::whole }, true, { 1 } },
        { "half written, then whole", { State::half, State::half, State::whole }, true, { 1, 3 } },
        { "missing for good", { State::missing, State::missing, State::missing, State::whole }, false, { 1, 3 } },
        // A rule that stops the lookup is the operator's to mend: no waiting for it.
        { "bad rule", { State::bad_rule, State::whole }, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir / "自动回复配置.xlsx";
        auto put = [&](State state) {
            std::filesystem::remove(path);
            if (state == State::whole)
                test::write_file(path, test::read_file(fixture("reply_rules.xlsx")));
            else if (state == State::half)
                test::write_file(path, test::read_file(fixture("truncated.xlsx")));
            else if (state == State::bad_rule)
                test::write_file(path, test::read_file(fixture("empty_row_between_rules.xlsx")));
        };
        test::TestClock clock;
        std::size_t next = 0;
        put(c.states[next++]);
        clock.on_sleep([&](const test::TestClock&) {
            if (next < c.states.size())
                put(c.states[next++]);
        });
        if (c.answers) {
            EXPECT_EQ(read_response_from_excel(path, "价格表", clock), xlsx::text_cell("价格表另有回复"));
        } else {
            EXPECT_THROW(read_response_from_excel(path, "价格", clock), Error);
        }
        EXPECT_EQ(clock.pause_seconds(), c.waits);
    }
}

TEST(ReplyTable, ReplyKinds)
{
    const std::tuple<const char*, ReplyKind, const char*> cases[] = {
        { "$$", ReplyKind::album, "" },
        { "请看$$", ReplyKind::album, "" },
        { "$$##价格表.pdf", ReplyKind::album, "" },
        { "资料##a##价格表.pdf", ReplyKind::file, "价格表.pdf" },
        { "资料##", ReplyKind::file, "" },
        { "##", ReplyKind::file, "" },
        { "价格是 100 元", ReplyKind::text, "" },
        { "$ # $#", ReplyKind::text, "" },
    };
    for (const auto& [reply, kind, name] : cases) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(reply_kind(reply), kind);
        if (kind == ReplyKind::file) {
            EXPECT_EQ(reply_file_name(reply), name);
        }
    }
}

} // namespace
} // namespace tolvane
