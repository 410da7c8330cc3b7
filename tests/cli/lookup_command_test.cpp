// tolvane-cli lookup, as an operator runs it to try a rule before a run.
#include "run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace tolvane {
namespace {

using ::testing::HasSubstr;

std::string fixture(const std::string& name)
{
    return (std::filesystem::path(TOLVANE_FIXTURES_DIR) / "xlsx" / name).string();
}

// arguments: separated by blanks (no argument of the cases holds one).
test::ProgramResult run_lookup_command(const std::string& arguments)
{
    std::vector<std::string> words { "lookup" };
    std::size_t start = 0;
    while (start < arguments.size()) {
        const std::size_t end = std::min(arguments.find(' ', start), arguments.size());
        if (end > start)
            words.push_back(arguments.substr(start, end - start));
        start = end + 1;
    }
    test::ProgramResult result = test::run_program(TOLVANE_CLI_PROGRAM, words);
    // Windows ends lines with CR LF.
    for (std::size_t cr; (cr = result.output.find("\r\n")) != std::string::npos;)
        result.output.erase(cr, 1);
    return result;
}

TEST(LookupCommand, ExitStatusAndExplanation)
{
    const std::string rules = fixture("reply_rules.xlsx");
    const std::tuple<std::string, int, std::vector<std::string>> cases[] = {
        { rules + " 你好", 0, { "您好，有什么可以帮您？\n" } },
        { "--explain " + rules + " 价", 0,
            { "匹配：第 3 行", "文件回复，文件名：“价格表.pdf”", "资料##a##价格表.pdf" } },
        { rules + " 相册 --explain", 0, { "相册回复", "请看$$" } },
        { rules + " 没有这条", 1, { "未找到自动回复内容" } },
        { rules + " 数字回复", 3, { "第 12 行的回复单元格不是文本，而是数字 42" } },
        { rules + " 空回复", 3, { "空单元格" } },
        { "--explain " + fixture("match_cell_is_number.xlsx") + " 价格", 2, { "停在第 3 行", "是数字 123，不是文本" } },
        { fixture("zip_bomb.xlsx") + " 你好", 2, { "疑似 ZIP 炸弹" } },
        { rules + " -- --explain", 1, { "未找到自动回复内容" } }, // a message that looks like an option
        { rules, 2, { "用法" } },
        { "--verbose " + rules + " 你好", 2, { "未知选项" } },
        // The check of the whole workbook.
        { "--check " + fixture("workbook_check.xlsx"), 1,
            { "12 条规则，发现 9 个问题", "第 5 行：第一列与第 4 行相同", "第 12 行：是空行" } },
        { "--check " + fixture("header_only.xlsx"), 0, { "没有发现问题" } },
        { "--check " + fixture("truncated.xlsx"), 2, { "无法读取自动回复配置" } },
        { "--check", 2, { "用法" } },
    };
    for (const auto& [arguments, status, says] : cases) {
        SCOPED_TRACE(arguments);
        const auto result = run_lookup_command(arguments);
        EXPECT_EQ(result.status, status) << result.output;
        for (const auto& text : says)
            EXPECT_THAT(result.output, HasSubstr(text));
    }
}

} // namespace
} // namespace tolvane
