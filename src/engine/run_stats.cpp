#include "engine/run_stats.h"

#include "engine/reply_table.h"
#include "engine/run_log.h"
#include "formats/system_errors.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>

namespace tolvane {

namespace {

constexpr std::size_t max_days = 400;
constexpr std::size_t max_chats_per_day = 50;
constexpr std::size_t max_chat_name = 60;
constexpr std::size_t max_line = 64 * 1024;
// What the file may hold. The newest 400 days, fully used, come to some 160,000 values
// and 6 MB, and 30 days of unanswered texts at their bounds (200 texts of 200 characters,
// each escaped to 6 bytes at the worst, 32 digests) some 30,000 values and 9 MB more; past these limits it is no file
// of this program's, and the limits are checked before the parser builds anything (nested arrays cost it 40 times their
// size; a value in an object some 100 bytes, so the parse stays within some 40 MB).
constexpr std::uintmax_t max_summary_size = 16 * 1024 * 1024;
constexpr std::size_t max_summary_depth = 8;
constexpr std::size_t max_summary_values = 400'000;
const char* const other_chats = "（其他对话）";

struct CounterName {
    const char* key;
    const char* label;
};

constexpr std::array<CounterName, counter_count> counter_names { {
    { "text_reply", "文字回复" },
    { "file_reply", "文件回复" },
    { "album_reply", "相册回复" },
    { "failed_reply", "回复失败" },
    { "skipped_reply", "无文字未回复" },
    { "unmatched", "无匹配规则" },
    { "accepted", "通过好友" },
    { "friend_failure", "好友申请失败" },
    { "like", "点赞" },
    { "like_failure", "点赞失败" },
    { "popup_closed", "关闭弹窗" },
    { "restart", "自动重新开始" },
    { "run_error", "运行异常结束" },
    { "id_healed", "元素id已变" },
    { "retried_reply", "重试回复" },
    { "recovered_reply", "补发成功" },
    { "given_up_reply", "放弃回复" },
} };

std::size_t index(Counter counter)
{
    return static_cast<std::size_t>(counter);
}

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD HH:MM:SS [线程-N] " at the start: the day, the hour and where the message
// begins; nothing for any other line.
struct Stamp {
    std::string day;
    int hour = 0;
    std::size_t message = 0;
};

std::optional<Stamp> read_stamp(std::string_view line)
{
    static constexpr std::string_view thread_tag = " [线程-";
    if (line.size() < 19 + thread_tag.size() + 3)
        return std::nullopt;
    const bool shaped = is_digits(line.substr(0, 4)) && line[4] == '-' && is_digits(line.substr(5, 2)) && line[7] == '-'
        && is_digits(line.substr(8, 2)) && line[10] == ' ' && is_digits(line.substr(11, 2)) && line[13] == ':'
        && is_digits(line.substr(14, 2)) && line[16] == ':' && is_digits(line.substr(17, 2));
    if (!shaped || line.substr(19, thread_tag.size()) != thread_tag)
        return std::nullopt;
    const std::size_t close = line.find("] ", 19 + thread_tag.size());
    if (close == std::string_view::npos
        || !is_digits(line.substr(19 + thread_tag.size(), close - 19 - thread_tag.size())))
        return std::nullopt;
    const int hour = (line[11] - '0') * 10 + (line[12] - '0');
    if (hour > 23)
        return std::nullopt;
    return Stamp { std::string(line.substr(0, 10)), hour, close + 2 };
}

// At most `limit` bytes, cut before a character that would not fit whole.
std::string utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

Counter reply_counter(std::string_view reply)
{
    return sent_counter(reply_kind(reply));
}

std::mutex& update_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The file's bytes; nothing when there is no file. `problem` is set when it is there but
// cannot be taken as a summary (too large, unreadable as a file is handled by throwing).
std::optional<std::string> read_bounded(const std::filesystem::path& file, std::string& problem)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (!std::filesystem::exists(status))
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > max_summary_size) {
        problem = error ? system_error_text(error) : "文件过大（超过 16 MB）";
        return std::string();
    }
    errno = 0;
    std::FILE* in = open_file(file, "rb");
    if (!in)
        throw FileError(
            "无法读取统计文件：" + system_error_text(errno ? errno : EACCES) + ": '" + path_to_utf8(file) + "'");
    std::string text(static_cast<std::size_t>(size), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    if (text.empty())
        problem = "文件是空的";
    return text;
}

// Depth and number of values of a JSON text, counted outside its strings, so that a text
// past the limits is refused before it is parsed. Nothing when it is within them.
std::optional<std::string> structure_problem(std::string_view text)
{
    std::size_t depth = 0, values = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_summary_depth)
                return "嵌套超过 " + std::to_string(max_summary_depth) + " 层";
            [[fallthrough]];
        case ',':
            if (++values > max_summary_values)
                return "值的个数超过 " + std::to_string(max_summary_values);
            break;
        case ']':
        case '}':
            depth -= depth > 0 ? 1 : 0;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// A count as kept: a whole number from 0, held at max_count; nothing for anything else.
std::optional<std::int64_t> count_of(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), max_count));
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return std::min<std::int64_t>(value.get<std::int64_t>(), max_count);
    return std::nullopt;
}

// "{file}.bad-YYYYMMDD-HHMMSS", with "-2", "-3", ... when that name is taken: never one
// that exists.
std::filesystem::path kept_name(const std::filesystem::path& file)
{
    const std::tm tm = local_time(std::chrono::system_clock::now());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::filesystem::path kept = file;
    kept += std::string(".bad-") + stamp;
    std::error_code error;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(kept, error)); ++n) {
        kept = file;
        kept += std::string(".bad-") + stamp + "-" + std::to_string(n);
    }
    return kept;
}

void write_whole(const std::filesystem::path& file, const std::string& text)
{
    write_file_atomically(file, text);
}

} // namespace

const char* counter_key(Counter counter)
{
    return counter_names[index(counter)].key;
}

const char* counter_label(Counter counter)
{
    return counter_names[index(counter)].label;
}

Counts DayStats::total() const
{
    Counts sum {};
    for (const Counts& hour : hours) {
        for (std::size_t k = 0; k < counter_count; ++k)
            sum[k] = saturating_add(sum[k], hour[k]);
    }
    return sum;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

void RunStats::count(const std::string& day, int hour, Counter counter)
{
    ++days[day].hours[hour][index(counter)];
}

void RunStats::count_failed_chat(const std::string& day, std::string_view chat)
{
    auto& chats = days[day].failed_chats;
    std::string name = utf8_prefix(chat, max_chat_name);
    if (!chats.count(name) && chats.size() >= max_chats_per_day)
        name = other_chats;
    ++chats[name];
}

namespace {

// The words by which a log written before events were kept is counted.
constexpr std::string_view asked = "最新消息内容: ";
constexpr std::string_view answer = ", 自动回复内容: ";
constexpr std::string_view failed = "自动回复失败（";

// One line of such a log. A reply is counted as sent when its lookup line shows it, and
// taken back when a failure line follows before the chat is left.
class LineWords {
public:
    LineWords(RunStats& stats, LogProgress& progress, Stamp stamp)
        : stats_(stats)
        , progress_(progress)
        , stamp_(std::move(stamp))
    {
    }

    // continued: the line goes on a contact's message that held line breaks.
    void count(std::string_view message, bool continued)
    {
        if (message.starts_with(asked) && message.find(answer) == std::string_view::npos) {
            settle();
            progress_.asking = true;
            progress_.pending_day = stamp_.day;
            progress_.pending_hour = stamp_.hour;
            progress_.pending_message = unanswered_key(message.substr(asked.size()));
        } else if ((continued || message.starts_with(asked)) && message.find(answer) != std::string_view::npos) {
            // The contact's message comes first and may hold anything; the workbook's reply
            // follows the last separator.
            const std::size_t separator = message.rfind(answer);
            std::string asked_text = continued
                ? progress_.pending_message + "\n" + std::string(message.substr(0, separator))
                : std::string(message.substr(asked.size(), separator - asked.size()));
            settle();
            progress_.pending_message = unanswered_key(asked_text);
            count_reply(message.substr(separator + answer.size()));
        } else if (!continued) {
            count_outcome(message);
        }
    }

private:
    void add(Counter counter) { stats_.count(stamp_.day, stamp_.hour, counter); }
    void settle()
    {
        progress_.pending_kind.reset();
        progress_.pending_message.clear();
    }

    void count_reply(std::string_view reply)
    {
        if (reply.empty() || reply == "无")
            return;
        const Counter kind = reply_counter(reply);
        add(kind);
        progress_.pending_kind = kind;
        progress_.pending_day = stamp_.day;
        progress_.pending_hour = stamp_.hour;
        progress_.pending_failed = false;
        progress_.pending_named = false;
    }

    // A reply that was counted as sent when it was asked for and turned out to fail.
    void fail(std::string_view chat)
    {
        const bool new_failure = !progress_.pending_kind || !progress_.pending_failed;
        if (progress_.pending_kind && !progress_.pending_failed) {
            auto day = stats_.days.find(progress_.pending_day);
            if (day != stats_.days.end()) {
                std::int64_t& sent = day->second.hours[progress_.pending_hour][index(*progress_.pending_kind)];
                sent = std::max<std::int64_t>(0, sent - 1);
            }
            progress_.pending_failed = true;
        }
        if (new_failure)
            add(Counter::failed_reply);
        // One name per failed reply, from whichever of its lines names the chat.
        if (chat.empty() || (!new_failure && progress_.pending_named))
            return;
        if (progress_.pending_kind)
            progress_.pending_named = true;
        stats_.count_failed_chat(stamp_.day, chat);
    }

    void count_outcome(std::string_view message)
    {
        if (message == "--未找到自动回复内容") {
            // Old logs name no chat on the lookup line: the text is counted, its chat not.
            if (!progress_.pending_message.empty())
                stats_.count_unanswered(stamp_.day, progress_.pending_message, {});
            settle();
            return add(Counter::unmatched);
        }
        static constexpr std::pair<std::string_view, Counter> exact[] = {
            { "通过好友申请+1", Counter::accepted },
            { "点赞+1", Counter::like },
        };
        static constexpr std::pair<std::string_view, Counter> prefixes[] = {
            { "处理好友申请失败：", Counter::friend_failure },
            { "点赞失败：", Counter::like_failure },
            { "关闭弹窗：", Counter::popup_closed },
            { "60 秒后自动重新开始（", Counter::restart },
        };
        for (const auto& [text, counter] : exact) {
            if (message == text)
                return add(counter);
        }
        for (const auto& [text, counter] : prefixes) {
            if (message.starts_with(text))
                return add(counter);
        }
        if (message.starts_with(failed)) {
            const std::string_view rest = message.substr(failed.size());
            const std::size_t close = rest.find("）：");
            fail(close == std::string_view::npos ? std::string_view() : rest.substr(0, close));
        } else if (message.starts_with("未找到要发送的文件：") || message.starts_with("自动回复内容不是文本（")) {
            fail({});
        } else if (message.starts_with("最新消息没有文字")) {
            settle();
            add(Counter::skipped_reply);
        } else if (message == "--返回对话列表...") {
            settle();
        } else if (message.starts_with("运行异常结束：")) {
            settle();
            add(Counter::run_error);
        }
    }

    RunStats& stats_;
    LogProgress& progress_;
    const Stamp stamp_;
};

} // namespace

void RunStats::add_line(std::string_view line, LogProgress& progress)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (std::optional<Stamp> stamp = read_stamp(line)) {
        progress.asking = false;
        const std::string_view message = line.substr(stamp->message);
        LineWords(*this, progress, std::move(*stamp)).count(message, false);
    } else if (progress.asking && line.find(answer) != std::string_view::npos) {
        // The rest of a contact's message that held line breaks, and the reply.
        LineWords(*this, progress, Stamp { progress.pending_day, progress.pending_hour, 0 }).count(line, true);
    } else if (progress.asking) {
        progress.pending_message = unanswered_key(progress.pending_message + "\n" + std::string(line));
    }
}

void read_whole_lines(
    const std::filesystem::path& file, LogProgress& progress, const std::function<void(std::string_view)>& each)
{
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(progress.offset)))
        return;
    std::string line;
    bool overlong = false;
    std::vector<char> chunk(64 * 1024);
    std::uint64_t chunk_base = progress.offset;
    std::uint64_t after_whole_lines = progress.offset;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        std::size_t start = 0;
        while (start < got) {
            const char* end = static_cast<const char*>(std::memchr(chunk.data() + start, '\n', got - start));
            const std::size_t stop = end ? static_cast<std::size_t>(end - chunk.data()) : got;
            if (!overlong && line.size() + (stop - start) <= max_line) {
                line.append(chunk.data() + start, stop - start);
            } else if (!overlong) {
                overlong = true;
                std::string().swap(line);
            }
            if (!end)
                break;
            if (!overlong)
                each(line);
            line.clear();
            overlong = false;
            after_whole_lines = chunk_base + stop + 1;
            start = stop + 1;
        }
        chunk_base += got;
    }
    progress.offset = after_whole_lines;
}

namespace {

// The progress of a file read on; reset when the file is shorter than what was read (another
// file under the same name). Nothing when its size cannot be read.
LogProgress* progress_of(std::map<std::string, LogProgress>& logs, const std::filesystem::path& file)
{
    LogProgress& progress = logs[path_to_utf8(file.filename())];
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return nullptr;
    if (size < progress.offset)
        progress = LogProgress {};
    return &progress;
}

} // namespace

void RunStats::read_log(const std::filesystem::path& file)
{
    if (LogProgress* progress = progress_of(logs, file))
        read_whole_lines(file, *progress, [&](std::string_view line) { add_line(line, *progress); });
}

void RunStats::read_events(const std::filesystem::path& file)
{
    if (LogProgress* progress = progress_of(logs, file))
        read_whole_lines(file, *progress, [&](std::string_view line) {
            if (std::optional<StoredEvent> event = read_event(line))
                add_event(*event);
        });
}

void RunStats::read_log_folder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> run_logs;
    std::vector<std::filesystem::path> event_files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        const std::string name = path_to_utf8(it->path().filename());
        if (!it->is_regular_file(entry_error))
            continue;
        if (RunLog::is_run_log_name(name))
            run_logs.push_back(it->path());
        else if (RunLog::is_event_file_name(name))
            event_files.push_back(it->path());
    }
    std::map<std::string, LogProgress> present;
    for (const auto& log : run_logs) {
        const std::string name = path_to_utf8(log.filename());
        std::error_code missing;
        if (std::filesystem::exists(RunLog::event_file_of(log), missing)) {
            // Counted by its events, which are written with its lines: the lines up to here
            // are never read by their words, even should the event file go.
            std::error_code size_error;
            const auto size = std::filesystem::file_size(log, size_error);
            if (!size_error) {
                logs[name] = LogProgress {};
                logs[name].offset = size;
            }
        } else {
            read_log(log);
        }
        present[name] = logs[name];
    }
    for (const auto& file : event_files) {
        read_events(file);
        present[path_to_utf8(file.filename())] = logs[path_to_utf8(file.filename())];
    }
    logs = std::move(present);
    bound();
}

void RunStats::bound()
{
    while (days.size() > max_days)
        days.erase(days.begin());
    bound_unanswered(days);
}

namespace {

// A day's unanswered table: {"texts": {text: {"times", "chats", "more_chats"}}, "rest"};
// the chats as one text of 8 hex digits per chat's digest.
nlohmann::json unanswered_json(const DayStats& day)
{
    nlohmann::json texts = nlohmann::json::object();
    for (const auto& [text, entry] : day.unanswered) {
        nlohmann::json row = { { "times", entry.times } };
        if (!entry.chats.empty()) {
            std::string chats;
            for (const std::uint32_t chat : entry.chats) {
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", chat);
                chats += hex;
            }
            row["chats"] = chats;
        }
        if (entry.more_chats != 0)
            row["more_chats"] = entry.more_chats;
        texts[text] = row;
    }
    nlohmann::json table = { { "texts", texts } };
    if (day.unanswered_rest != 0)
        table["rest"] = day.unanswered_rest;
    return table;
}

} // namespace

std::string run_stats_json(const RunStats& stats)
{
    using nlohmann::json;
    json days = json::object();
    for (const auto& [name, day] : stats.days) {
        json hours = json::object();
        for (std::size_t hour = 0; hour < 24; ++hour) {
            json counts = json::object();
            for (std::size_t k = 0; k < counter_count; ++k) {
                if (day.hours[hour][k] != 0)
                    counts[counter_names[k].key] = day.hours[hour][k];
            }
            if (!counts.empty())
                hours[std::to_string(hour)] = counts;
        }
        days[name] = { { "hours", hours }, { "failed_chats", day.failed_chats } };
        if (!day.unanswered.empty() || day.unanswered_rest != 0)
            days[name]["unanswered"] = unanswered_json(day);
    }
    json logs = json::object();
    for (const auto& [name, progress] : stats.logs) {
        json entry = { { "offset", progress.offset } };
        if (progress.pending_kind) {
            entry["pending"] = counter_key(*progress.pending_kind);
            entry["pending_day"] = progress.pending_day;
            entry["pending_hour"] = progress.pending_hour;
            entry["pending_failed"] = progress.pending_failed;
            entry["pending_named"] = progress.pending_named;
        }
        if (progress.asking) {
            entry["asking"] = true;
            entry["pending_day"] = progress.pending_day;
            entry["pending_hour"] = progress.pending_hour;
        }
        if (!progress.pending_message.empty())
            entry["pending_message"] = progress.pending_message;
        logs[name] = entry;
    }
    // Names from the logs may hold bytes that are not UTF-8; they are written replaced.
    return json { { "format", 1 }, { "days", days }, { "logs", logs } }.dump(
               1, ' ', false, json::error_handler_t::replace)
        + "\n";
}

namespace {

std::optional<Counter> counter_of(const std::string& key)
{
    for (std::size_t k = 0; k < counter_count; ++k) {
        if (key == counter_names[k].key)
            return static_cast<Counter>(k);
    }
    return std::nullopt;
}

// A member of an object, or null when there is none (or no object).
const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// The digests of a chats text: 8 hex digits each; nothing when it is another text.
std::optional<std::set<std::uint32_t>> chats_of(const nlohmann::json& value)
{
    std::set<std::uint32_t> chats;
    if (value.is_null())
        return chats;
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() % 8 != 0)
        return std::nullopt;
    for (std::size_t at = 0; at < text.size(); at += 8) {
        std::uint32_t digest = 0;
        for (std::size_t k = at; k < at + 8; ++k) {
            const char c = text[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            digest = digest << 4 | static_cast<std::uint32_t>(digit);
        }
        chats.insert(digest);
    }
    return chats;
}

// A day's unanswered table into `into`, held to its bounds; what is wrong with its shape.
// Counts that are not whole numbers from 0, and chats that are no digests, are left out
// and counted in `out`. A summary written before the table was kept has none.
std::optional<std::string> read_unanswered(
    const std::string& name, const nlohmann::json& table, DayStats& into, RunStatsReading& out)
{
    if (table.is_null())
        return std::nullopt;
    const nlohmann::json& texts = member(table, "texts");
    if (!table.is_object() || !(texts.is_object() || texts.is_null()))
        return name + " 的无匹配问题不是表格";
    if (const nlohmann::json& rest = member(table, "rest"); !rest.is_null()) {
        if (const auto count = count_of(rest))
            into.unanswered_rest = std::min(saturating_add(into.unanswered_rest, *count), max_count);
        else
            ++out.refused;
    }
    for (const auto& [text, row] : texts.items()) {
        if (!row.is_object())
            return name + " 的无匹配问题 " + utf8_prefix(text, 40) + " 不是计数";
        const auto times = count_of(member(row, "times"));
        const nlohmann::json& more = member(row, "more_chats");
        const auto more_chats = more.is_null() ? std::optional<std::int64_t>(0) : count_of(more);
        auto chats = chats_of(member(row, "chats"));
        if (!times || !more_chats || !chats) {
            ++out.refused;
            continue;
        }
        Unanswered entry { *times, {}, *more_chats };
        entry.chats = std::move(*chats);
        add_unanswered(into, unanswered_key(text), entry);
    }
    return std::nullopt;
}

// One day of the file into `into`; what is wrong with it, when it is no day of counts.
// Counts that are not whole numbers from 0 are left out and counted in `out`.
std::optional<std::string> read_day(
    const std::string& name, const nlohmann::json& day, DayStats& into, RunStatsReading& out)
{
    if (name.size() != 10 || read_stamp(name + " 00:00:00 [线程-1] x") == std::nullopt)
        return "日期 " + utf8_prefix(name, 40) + " 不是 YYYY-MM-DD";
    const nlohmann::json& hours = member(day, "hours");
    const nlohmann::json& failed_chats = member(day, "failed_chats");
    if (!hours.is_object() || !(failed_chats.is_object() || failed_chats.is_null()))
        return name + " 的内容不是统计";
    for (const auto& [hour_text, counts] : hours.items()) {
        if (!is_digits(hour_text) || hour_text.size() > 2 || std::stoi(hour_text) > 23 || !counts.is_object())
            return name + " 的时段 " + utf8_prefix(hour_text, 40) + " 不是 0 到 23 的计数";
        for (const auto& [key, value] : counts.items()) {
            const auto counter = counter_of(key);
            if (!counter)
                continue;
            if (const auto count = count_of(value))
                into.hours[std::stoi(hour_text)][index(*counter)] = *count;
            else
                ++out.refused;
        }
    }
    if (const auto problem = read_unanswered(name, member(day, "unanswered"), into, out))
        return problem;
    for (const auto& [chat, times] : failed_chats.items()) {
        const auto count = count_of(times);
        if (!count) {
            ++out.refused;
            continue;
        }
        std::string name_kept = utf8_prefix(chat, max_chat_name);
        if (into.failed_chats.size() >= max_chats_per_day && !into.failed_chats.count(name_kept))
            name_kept = other_chats;
        std::int64_t& kept = into.failed_chats[name_kept];
        kept = std::min(kept + *count, max_count);
    }
    return std::nullopt;
}

// How far one run log was read, into `progress`; what is wrong, when its offset is no offset.
std::optional<std::string> read_progress(const std::string& name, const nlohmann::json& entry, LogProgress& progress)
{
    const nlohmann::json& offset = member(entry, "offset");
    if (!offset.is_number_unsigned() && !(offset.is_number_integer() && offset.get<std::int64_t>() >= 0))
        return "运行日志 " + utf8_prefix(name, 80) + " 的读取位置不是非负整数";
    progress.offset = offset.get<std::uint64_t>();
    const auto text_of = [&](const char* key) {
        const nlohmann::json& value = member(entry, key);
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    const auto flag_of = [&](const char* key) {
        const nlohmann::json& value = member(entry, key);
        return value.is_boolean() && value.get<bool>();
    };
    if (entry.contains("pending") || entry.contains("asking")) {
        progress.pending_day = utf8_prefix(text_of("pending_day"), 10);
        const nlohmann::json& hour = member(entry, "pending_hour");
        progress.pending_hour = hour.is_number_integer()
            ? static_cast<int>(std::clamp<std::int64_t>(hour.get<std::int64_t>(), 0, 23))
            : 0;
    }
    if (entry.contains("pending")) {
        progress.pending_kind = counter_of(text_of("pending"));
        progress.pending_failed = flag_of("pending_failed");
        progress.pending_named = flag_of("pending_named");
    }
    progress.asking = flag_of("asking");
    progress.pending_message = unanswered_key(text_of("pending_message"));
    return std::nullopt;
}

} // namespace

std::optional<RunStats> parse_run_stats(const std::string& text, RunStatsReading* reading)
{
    using nlohmann::json;
    RunStatsReading ignored;
    RunStatsReading& out = reading ? *reading : ignored;
    out = {};
    const auto refuse = [&](const std::string& why) -> std::optional<RunStats> {
        out.problem = why;
        return std::nullopt;
    };
    if (const auto problem = structure_problem(text))
        return refuse(*problem);
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& failure) {
        return refuse("不是有效的 JSON（第 " + std::to_string(failure.byte) + " 个字节处）");
    } catch (const json::out_of_range&) {
        return refuse("不是有效的 JSON（数字超出范围）");
    }
    if (member(document, "format") != 1)
        return refuse("不是本程序写的统计文件（没有 \"format\": 1）");
    const json& days = member(document, "days");
    const json& logs = member(document, "logs");
    if (!days.is_object() || !logs.is_object())
        return refuse("缺少 days 或 logs");
    RunStats stats;
    for (const auto& [name, day] : days.items()) {
        if (const auto problem = read_day(name, day, stats.days[name], out))
            return refuse(*problem);
    }
    for (const auto& [name, entry] : logs.items()) {
        if (const auto problem = read_progress(name, entry, stats.logs[name]))
            return refuse(*problem);
    }
    stats.bound();
    return stats;
}

RunStats update_run_stats(const std::filesystem::path& log_folder, const std::filesystem::path& stats_folder,
    const std::function<void(const std::string&)>& say)
{
    std::lock_guard lock(update_mutex());
    std::error_code error;
    std::filesystem::create_directories(stats_folder, error);
    if (error)
        throw FileError("无法创建统计目录：" + system_error_text(error) + ": '" + path_to_utf8(stats_folder) + "'");
    const std::filesystem::path file = stats_folder / summary_file_name;
    std::string problem;
    const std::optional<std::string> text = read_bounded(file, problem);
    RunStatsReading reading;
    std::optional<RunStats> stats = !text ? RunStats {}
        : problem.empty()                 ? parse_run_stats(*text, &reading)
                                          : std::nullopt;
    if (problem.empty())
        problem = reading.problem;
    const std::string shown = path_to_utf8(file);
    if (!stats) {
        // Kept for the operator under a name of its own; the logs still on disk are
        // counted anew.
        const std::filesystem::path kept = kept_name(file);
        std::filesystem::rename(file, kept, error);
        stats = RunStats {};
        if (say)
            say("统计文件 " + shown + " 无法读取（" + problem + "），"
                + (error ? "也无法改名保留（" + system_error_text(error) + "），"
                         : "已保留为 " + path_to_utf8(kept.filename()) + "；")
                + "统计按磁盘上现有的运行日志重新计算");
    } else if (reading.refused > 0) {
        const std::filesystem::path kept = kept_name(file);
        bool copied = true;
        try {
            write_file_atomically(kept, *text);
        } catch (const FileError&) {
            copied = false;
        }
        if (say)
            say("统计文件 " + shown + " 中有 " + std::to_string(reading.refused) + " 个计数不是非负整数，已忽略"
                + (copied ? "；原文件已保留为 " + path_to_utf8(kept.filename()) : std::string()));
    }
    stats->read_log_folder(log_folder);
    write_whole(file, run_stats_json(*stats));
    return *stats;
}

std::filesystem::path write_run_stats_page(const std::filesystem::path& stats_folder, const RunStats& stats)
{
    const std::filesystem::path page = stats_folder / path_from_utf8(summary_page_name);
    write_whole(page, run_stats_html(stats));
    return page;
}

} // namespace tolvane
