// tolvane-cli lookup: what the reply table answers to one message, so that the operator
// can test a rule before a run. Exit status: 0 a text reply (printed), 1 no rule matches
// (or the reply is an empty text, which the auto-reply pass treats alike), 2 the lookup
// fails or the arguments are wrong, 3 the reply cell is not a text. With --check, the
// workbook's findings (workbook_check.h): 0 none, 1 some, 2 the workbook cannot be read.
#include "command.h"

#include "engine/reply_table.h"
#include "engine/workbook_check.h"
#include "formats/xlsx_cell.h"
#include "platform/files.h"

#include <cstdio>
#include <string>

namespace tolvane::cli {

namespace {

constexpr char usage_text[] = "用法: tolvane-cli lookup [--explain] 工作簿 消息\n"
                              "      tolvane-cli lookup --check 工作簿\n";
constexpr char not_found_text[] = "未找到自动回复内容";

void explain_reply(const std::string& reply)
{
    switch (reply_kind(reply)) {
    case ReplyKind::album:
        std::printf("回复类型：相册回复（发送相册中的第一张图片，不发送文字）\n");
        break;
    case ReplyKind::file:
        std::printf("回复类型：文件回复，文件名：“%s”（不发送文字）\n", std::string(reply_file_name(reply)).c_str());
        break;
    case ReplyKind::text:
        std::printf("回复类型：文本回复\n");
        break;
    }
}

int run_check(const std::string& workbook)
{
    WorkbookCheck check;
    try {
        check = check_workbook(path_from_utf8(workbook));
    } catch (const FileError& e) {
        std::fprintf(stderr, "无法读取自动回复配置：%s\n", e.what());
        return 2;
    } catch (const FormatError& e) {
        std::fprintf(stderr, "无法读取自动回复配置：%s\n", e.what());
        return 2;
    }
    if (check.findings.empty()) {
        std::printf("自动回复配置检查：%zu 条规则，没有发现问题\n", check.rules);
        return 0;
    }
    std::printf("自动回复配置检查：%zu 条规则，发现 %zu 个问题\n", check.rules, check.findings.size());
    for (const WorkbookFinding& finding : check.findings)
        std::printf("%s\n", finding_line(finding).c_str());
    return 1;
}

int run_lookup(const Arguments& args, Environment&)
{
    if (!args.empty() && args[0] == "--check") {
        if (args.size() != 2) {
            std::fputs(usage_text, stderr);
            return 2;
        }
        return run_check(args[1]);
    }
    bool explain = false;
    bool options_done = false;
    Arguments positional;
    for (const auto& a : args) {
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a == "--explain") {
            explain = true;
        } else if (!options_done && a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "未知选项：%s\n%s", a.c_str(), usage_text);
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const std::string& workbook = positional[0];
    const std::string& message = positional[1];

    ReplyLookup result;
    try {
        result = lookup_reply(path_from_utf8(workbook), message);
    } catch (const ReplyTableError& e) {
        if (explain)
            std::printf("停在第 %u 行\n", static_cast<unsigned>(e.row()));
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const FormatError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }

    if (explain)
        std::printf("工作簿：%s，工作表：“%s”\n", workbook.c_str(), result.sheet_name.c_str());
    if (!result.row) {
        if (explain)
            std::printf("没有规则的第一列包含这条消息\n");
        std::printf("%s\n", not_found_text);
        return 1;
    }
    const unsigned row = *result.row;
    if (explain)
        std::printf("匹配：第 %u 行\n", row);
    if (result.reply.type != xlsx::CellType::text) {
        std::fflush(stdout);
        std::fprintf(stderr, "第 %u 行的回复单元格不是文本，而是%s；自动回复会在这里停止\n", row,
            xlsx::describe(result.reply).c_str());
        return 3;
    }
    if (result.reply.text.empty()) {
        if (explain)
            std::printf("回复单元格是空文本\n");
        std::printf("%s\n", not_found_text);
        return 1;
    }
    if (explain) {
        explain_reply(result.reply.text);
        std::printf("回复：\n");
    }
    std::printf("%s\n", result.reply.text.c_str());
    return 0;
}

} // namespace

TOLVANE_CLI_COMMAND(lookup, "lookup", "lookup [--explain] 工作簿 消息 | --check 工作簿",
    "查询自动回复表对一条消息的回复；--check 检查整张表", &run_lookup);

} // namespace tolvane::cli
