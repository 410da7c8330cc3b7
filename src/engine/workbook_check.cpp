#include "engine/workbook_check.h"

#include "engine/reply_table.h"
#include "formats/xlsx_cell.h"
#include "formats/xlsx_workbook.h"

#include <algorithm>
#include <map>
#include <optional>

namespace tolvane {

namespace {

constexpr std::uint32_t header_row = 1;

// A match cell quoted in a finding: long ones cut, so a line stays a line.
std::string quote_cell(std::string_view text)
{
    constexpr std::size_t shown = 60;
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80 && ++chars > shown)
            return "“" + out + "……”";
        out += text[i] == '\n' ? ' ' : text[i];
    }
    return "“" + out + "”";
}

bool starts_or_ends_with_space(std::string_view text)
{
    static constexpr std::string_view spaces[] = { " ", "\t", "\u3000", "\u00a0" };
    return std::any_of(std::begin(spaces), std::end(spaces),
        [&](std::string_view space) { return text.starts_with(space) || text.ends_with(space); });
}

bool has_path_separator(std::string_view name)
{
    return name.find_first_of("/\\") != std::string_view::npos;
}

struct Rule {
    std::uint32_t row;
    std::string match;
};

class Checker {
public:
    void row(const xlsx::RowView& row)
    {
        if (row.number == header_row)
            return;
        ++result.rules;
        if (row.number > next_rule_) {
            say(next_rule_,
                next_rule_ + 1 == row.number
                    ? "是空行：自动回复查到这里就会停止，下面的规则都不会生效；请删除这一行"
                    : "第 " + std::to_string(next_rule_) + " 到 " + std::to_string(row.number - 1)
                        + " 行是空行：自动回复查到这里就会停止，下面的规则都不会生效；请删除空行");
        }
        next_rule_ = row.number + 1;
        check_match(row.number, row.cells[0]);
        check_reply(row.number, row.cells[1]);
    }

    WorkbookCheck result;

private:
    void say(std::uint32_t row, std::string text) { result.findings.push_back({ row, std::move(text) }); }

    void check_match(std::uint32_t row, const xlsx::Cell& cell)
    {
        if (cell.type == xlsx::CellType::empty) {
            say(row, "第一列（匹配内容）是空的：自动回复查到这里就会停止；请填写匹配内容或删除这一行");
            return;
        }
        if (cell.type != xlsx::CellType::text) {
            say(row,
                "第一列（匹配内容）是" + xlsx::describe(cell) + "，不是文本：自动回复查到这里就会停止；请把它改成文本");
            return;
        }
        const std::string& match = cell.text;
        if (match.empty()) {
            say(row, "第一列（匹配内容）是空文本：这一行永远不会回复");
            return;
        }
        if (starts_or_ends_with_space(match))
            say(row,
                "第一列" + quote_cell(match)
                    + "开头或结尾有空格：客户的消息要连这些空格一起打出来才能匹配整格；多半是误输入，请删除多余的空格");
        if (const auto same = first_rows_.find(match); same != first_rows_.end()) {
            say(row,
                "第一列与第 " + std::to_string(same->second) + " 行相同：这一行永远不会回复（先由第 "
                    + std::to_string(same->second) + " 行回复）");
        } else {
            // Every message this cell contains is contained in the earlier, longer cell too.
            const auto earlier = std::find_if(rules_.begin(), rules_.end(), [&](const Rule& rule) {
                return rule.match.size() > match.size() && rule.match.find(match) != std::string::npos;
            });
            if (earlier != rules_.end()) {
                say(row,
                    "第一列" + quote_cell(match) + "包含在第 " + std::to_string(earlier->row) + " 行的"
                        + quote_cell(earlier->match) + "中：能匹配这一行的消息都会先由第 "
                        + std::to_string(earlier->row) + " 行回复，这一行永远不会回复；请把它移到第 "
                        + std::to_string(earlier->row) + " 行之前");
            }
            first_rows_.emplace(match, row);
        }
        rules_.push_back({ row, match });
    }

    void check_reply(std::uint32_t row, const xlsx::Cell& cell)
    {
        if (cell.type == xlsx::CellType::empty || (cell.type == xlsx::CellType::text && cell.text.empty())) {
            say(row, "第二列（回复内容）是空的：匹配到这一行的消息不会回复");
            return;
        }
        if (cell.type != xlsx::CellType::text) {
            say(row,
                "第二列（回复内容）是" + xlsx::describe(cell)
                    + "，不是文本：匹配到这一行时自动回复会停止；请把它改成文本");
            return;
        }
        const std::string& reply = cell.text;
        switch (reply_kind(reply)) {
        case ReplyKind::album:
            say(row, "相册回复（含“$$”）：发送的是微信相册中的第一张图片（通常是最新的一张），不发送文字");
            break;
        case ReplyKind::file: {
            const std::string_view name = reply_file_name(reply);
            if (name.empty())
                say(row, "文件回复的“##”后面没有文件名：不会发送文件；请在最后一个“##”后写上文件名");
            else if (has_path_separator(name))
                say(row,
                    "文件名" + quote_cell(name)
                        + "含有路径分隔符（/ 或 \\）：文件选取器按文件名搜索，请只写文件名，不写文件夹");
            break;
        }
        case ReplyKind::text:
            break;
        }
    }

    std::uint32_t next_rule_ = header_row + 1;
    std::vector<Rule> rules_;
    std::map<std::string, std::uint32_t> first_rows_;
};

} // namespace

WorkbookCheck check_workbook(const std::filesystem::path& path, const xlsx::PackageLimits& limits)
{
    xlsx::Workbook workbook(path, limits);
    Checker checker;
    workbook.read_first_sheet(2, [&](const xlsx::RowView& row) {
        checker.row(row);
        return true;
    });
    std::stable_sort(checker.result.findings.begin(), checker.result.findings.end(),
        [](const WorkbookFinding& a, const WorkbookFinding& b) { return a.row < b.row; });
    return std::move(checker.result);
}

std::string finding_line(const WorkbookFinding& finding)
{
    return "第 " + std::to_string(finding.row) + " 行：" + finding.text;
}

std::vector<ReplyFile> reply_files(const std::filesystem::path& path)
{
    xlsx::Workbook workbook(path);
    std::vector<ReplyFile> files;
    workbook.read_first_sheet(2, [&](const xlsx::RowView& row) {
        const xlsx::Cell& reply = row.cells[1];
        if (row.number == header_row || reply.type != xlsx::CellType::text || reply_kind(reply.text) != ReplyKind::file)
            return true;
        const std::string name(reply_file_name(reply.text));
        const bool known
            = std::any_of(files.begin(), files.end(), [&](const ReplyFile& file) { return file.name == name; });
        if (!name.empty() && !has_path_separator(name) && !known)
            files.push_back({ name, row.number });
        return true;
    });
    return files;
}

} // namespace tolvane
