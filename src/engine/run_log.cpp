#include "engine/run_log.h"

#include "engine/run_stats.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

namespace tolvane {

RunLog::RunLog(std::filesystem::path directory, Clock& clock)
    : directory_(std::move(directory))
    , clock_(clock)
{
}

RunLog::~RunLog()
{
    if (file_)
        std::fclose(file_);
    if (event_file_)
        std::fclose(event_file_);
}

bool RunLog::is_run_log_name(const std::string& name)
{
    static const std::regex form(R"(debug_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?\.log)");
    return std::regex_match(name, form);
}

bool RunLog::is_event_file_name(const std::string& name)
{
    static const std::regex form(R"(debug_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?\.events\.jsonl)");
    return std::regex_match(name, form);
}

std::filesystem::path RunLog::event_file_of(const std::filesystem::path& log)
{
    std::filesystem::path file = log;
    return file.replace_extension(".events.jsonl");
}

std::optional<std::string> RunLog::open_for_run()
{
    {
        std::lock_guard lock(mutex_);
        if (!attempted_) {
            attempted_ = true;
            std::error_code ec;
            std::filesystem::create_directories(directory_, ec);
            if (ec)
                return ec.message() + ": '" + path_to_utf8(directory_) + "'";
            std::tm tm = local_time(clock_.now());
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
            int last_error = 0;
            for (int attempt = 1; attempt < 1000 && !file_; ++attempt) {
                std::string name = std::string("debug_") + stamp;
                if (attempt > 1)
                    name += "_" + std::to_string(attempt);
                auto candidate = directory_ / (name + ".log");
                // Never take over a file that another process opened in the same second.
                errno = 0;
                file_ = create_new_file(candidate);
                if (file_ && !open_event_file(candidate)) {
                    // The name's event file is another's: the pair must be new together.
                    std::fclose(file_);
                    file_ = nullptr;
                    std::error_code ignored;
                    std::filesystem::remove(candidate, ignored);
                } else if (file_) {
                    path_ = candidate;
                } else if (errno != EEXIST) {
                    last_error = errno ? errno : EIO;
                    return std::string(std::strerror(last_error)) + ": '" + path_to_utf8(candidate) + "'";
                }
            }
            if (!file_)
                return std::string("无法生成日志文件名：'") + path_to_utf8(directory_) + "'";
        }
    }
    clean_up();
    return std::nullopt;
}

bool RunLog::is_open() const
{
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::filesystem::path RunLog::path() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

void RunLog::write(const std::string& line)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), file_);
    std::fflush(file_);
}

void RunLog::write_event(const std::optional<std::string>& line, const std::string& event_json)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    if (line) {
        const std::string whole = *line + "\n";
        std::fwrite(whole.data(), 1, whole.size(), file_);
        std::fflush(file_);
    }
    if (!event_file_)
        return;
    const std::string whole = event_json + "\n";
    std::fwrite(whole.data(), 1, whole.size(), event_file_);
    std::fflush(event_file_);
}

bool RunLog::open_event_file(const std::filesystem::path& log)
{
    errno = 0;
    event_file_ = create_new_file(event_file_of(log));
    // Any other failure leaves the run without an event file: its log is counted instead.
    return event_file_ || errno != EEXIST;
}

bool RunLog::is_own(const std::filesystem::path& file) const
{
    const std::filesystem::path own = path();
    if (own.empty())
        return false;
    std::error_code error;
    return std::filesystem::equivalent(file, own, error)
        || std::filesystem::equivalent(file, event_file_of(own), error);
}

void RunLog::keep_stats() const
{
    if (!stats_folder_)
        return;
    // The summary is a convenience: a folder that cannot be written costs the counts of
    // the logs deleted now, never the run or the operator's command.
    try {
        update_run_stats(directory_, *stats_folder_, [this](const std::string& note) {
            std::lock_guard lock(mutex_);
            stats_notes_.push_back(note);
        });
    } catch (const Error&) {
    }
}

std::vector<std::string> RunLog::take_stats_notes()
{
    std::lock_guard lock(mutex_);
    return std::exchange(stats_notes_, {});
}

int RunLog::clean_up()
{
    keep_stats();
    auto now = clock_.now();
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        std::error_code entry_error;
        const std::string name = path_to_utf8(entry.path().filename());
        if (!entry.is_regular_file(entry_error) || !(is_run_log_name(name) || is_event_file_name(name))
            || is_own(entry))
            continue;
        auto changed = std::filesystem::last_write_time(entry.path(), entry_error);
        if (entry_error)
            continue;
        auto changed_wall = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(changed));
        if (now - changed_wall > retention && std::filesystem::remove(entry.path(), entry_error))
            ++removed;
    }
    return removed;
}

std::optional<std::filesystem::path> RunLog::latest_file() const
{
    std::error_code ec;
    if (!std::filesystem::is_directory(directory_, ec))
        throw FileError("日志目录" + path_to_utf8(directory_.filename()) + "不存在。");
    std::optional<std::filesystem::path> latest;
    std::chrono::system_clock::time_point latest_time {};
    for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = it->path();
        if (!path_to_utf8(entry.filename()).ends_with(".log"))
            continue;
        auto created = file_creation_time(entry).value_or(std::chrono::system_clock::time_point {});
        // Strictly later: among equal times the first in listing order wins.
        if (!latest || created > latest_time) {
            latest = entry;
            latest_time = created;
        }
    }
    return latest;
}

void RunLog::clear_folder() const
{
    keep_stats();
    const auto listing_failed = [this](const std::error_code& ec) {
        return FileError(ec.message() + ": '" + path_to_utf8(directory_) + "'");
    };
    std::error_code ec;
    std::filesystem::directory_iterator it(directory_, ec);
    if (ec)
        throw listing_failed(ec);
    // Listed first, deleted after: deleting while iterating may skip entries.
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            throw listing_failed(ec);
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        if (is_own(entry))
            throw FileError("文件正在被本程序的运行日志使用: '" + path_to_utf8(entry) + "'");
        delete_file(entry);
    }
}

} // namespace tolvane
