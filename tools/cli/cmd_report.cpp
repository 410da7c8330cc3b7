// tolvane-cli report: the run summary, counted from the run logs into stats/summary.json
// and printed as a table; also written as the page stats/统计.html.
#include "command.h"

#include "engine/run_stats.h"
#include "formats/system_errors.h"
#include "platform/error.h"
#include "platform/files.h"

#include <cstdio>
#include <optional>

namespace tolvane::cli {

namespace {

constexpr char usage_text[] = "用法: tolvane-cli report [日志目录] [--html 文件] [--unanswered [N]] [--days 天数]\n"
                              "  日志目录默认为 log；统计保存在日志目录旁的 stats/summary.json，\n"
                              "  页面写到 stats/统计.html（或 --html 给出的文件）\n"
                              "  --unanswered [N]：只打印没有规则回答的问题，次数最多的 N 条（默认 50），\n"
                              "  --days：统计最近几天（1 到 30，默认 30）\n";

// A whole number from 1 to `highest`; nothing for another text.
std::optional<int> small_number(const std::string& text, int highest)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < 1 || value > highest)
        return std::nullopt;
    return value;
}

int run_report(const Arguments& args, Environment&)
{
    std::filesystem::path log_folder = "log";
    std::optional<std::filesystem::path> html;
    bool folder_given = false;
    std::optional<std::size_t> unanswered;
    int days = unanswered_days;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--html" && i + 1 < args.size()) {
            html = path_from_utf8(args[++i]);
        } else if (args[i] == "--unanswered") {
            unanswered = 50;
            if (i + 1 < args.size() && !args[i + 1].empty()
                && args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
                const auto limit = small_number(args[++i], 10000);
                if (!limit) {
                    std::fprintf(stderr, "--unanswered 后的条数应是 1 到 10000 的整数\n%s", usage_text);
                    return 2;
                }
                unanswered = static_cast<std::size_t>(*limit);
            }
        } else if (args[i] == "--days" && i + 1 < args.size()) {
            const auto given = small_number(args[++i], unanswered_days);
            if (!given) {
                std::fprintf(stderr, "--days 应是 1 到 30 的整数\n%s", usage_text);
                return 2;
            }
            days = *given;
        } else if (!args[i].starts_with("--") && !folder_given) {
            log_folder = path_from_utf8(args[i]);
            folder_given = true;
        } else {
            std::fprintf(stderr, "%s", usage_text);
            return 2;
        }
    }
    const std::filesystem::path stats_folder = log_folder.parent_path() / stats_folder_name;
    try {
        const RunStats stats = update_run_stats(
            log_folder, stats_folder, [](const std::string& note) { std::fprintf(stderr, "%s\n", note.c_str()); });
        std::printf(
            "%s", unanswered ? unanswered_text(stats, days, *unanswered).c_str() : run_stats_table(stats).c_str());
        std::filesystem::path page = write_run_stats_page(stats_folder, stats);
        if (html) {
            std::error_code error;
            std::filesystem::copy_file(page, *html, std::filesystem::copy_options::overwrite_existing, error);
            if (error)
                throw FileError("无法写入 " + path_to_utf8(*html) + "：" + system_error_text(error));
            page = *html;
        }
        std::printf("\n统计页面：%s\n", path_to_utf8(page).c_str());
    } catch (const Error& failure) {
        std::fprintf(stderr, "错误：%s\n", failure.what());
        return 1;
    }
    return 0;
}

} // namespace

TOLVANE_CLI_COMMAND(report, "report", "report [日志目录] [--html 文件] [--unanswered [N]]",
    "从运行日志统计回复、好友、点赞等，打印表格并生成统计页面；--unanswered 打印没有规则回答的问题", &run_report);

} // namespace tolvane::cli
