#include "engine/retry_queue.h"

#include "formats/system_errors.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace tolvane {

namespace {

// A queue file is a handful of entries; anything far larger is no file of ours.
constexpr std::uintmax_t max_file_size = 4 * 1024 * 1024;

std::int64_t seconds_of(Clock::WallTime time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Where an unreadable queue file is kept: "reply_retries.json.bad-20260314-100000".
std::filesystem::path set_aside_name(const std::filesystem::path& file)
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

// The whole file, or nothing when it is missing; `problem` says why it could not be read.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::string& problem)
{
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status))
        return std::nullopt;
    if (!std::filesystem::is_regular_file(status)) {
        problem = "不是普通文件";
        return std::string();
    }
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > max_file_size) {
        problem = error ? system_error_text(error) : "文件过大";
        return std::string();
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(file, "rb"), &std::fclose);
    if (!in) {
        problem = "无法打开";
        return std::string();
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in.get()));
    return text;
}

} // namespace

RetryQueue::RetryQueue(std::filesystem::path file, std::function<void(const std::string&)> say)
    : file_(std::move(file))
    , say_(std::move(say))
{
    load();
}

const PendingReply* RetryQueue::find(std::string_view chat) const
{
    const auto found
        = std::find_if(entries_.begin(), entries_.end(), [&](const PendingReply& e) { return e.chat == chat; });
    return found == entries_.end() ? nullptr : &*found;
}

void RetryQueue::failed(
    const std::string& chat, const std::string& message, const std::string& reply, Clock::WallTime now)
{
    const PendingReply* known = find(chat);
    PendingReply entry { chat, message, reply, 1, seconds_of(now) };
    if (known && known->message == message) {
        entry = *known;
        entry.reply = reply;
        ++entry.tries;
    }
    update(entry);
}

void RetryQueue::update(const PendingReply& entry)
{
    auto found
        = std::find_if(entries_.begin(), entries_.end(), [&](const PendingReply& e) { return e.chat == entry.chat; });
    if (found == entries_.end())
        entries_.push_back(entry);
    else
        *found = entry;
    save();
}

void RetryQueue::forget(std::string_view chat)
{
    const auto gone = std::erase_if(entries_, [&](const PendingReply& e) { return e.chat == chat; });
    if (gone > 0)
        save();
}

bool RetryQueue::exhausted(const PendingReply& entry, Clock::WallTime now)
{
    return entry.tries >= max_tries
        || seconds_of(now) - entry.first_failed >= std::chrono::duration_cast<std::chrono::seconds>(max_age).count();
}

std::string RetryQueue::to_json(const std::vector<PendingReply>& entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const PendingReply& e : entries) {
        list.push_back({ { "chat", e.chat }, { "message", e.message }, { "reply", e.reply }, { "tries", e.tries },
            { "first_failed", e.first_failed } });
    }
    // Texts from the device may hold bytes that are not UTF-8; they are stored replaced.
    return nlohmann::json { { "replies", list } }.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::vector<PendingReply>> RetryQueue::from_json(std::string_view text)
{
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object() || !root.contains("replies") || !root["replies"].is_array())
        return std::nullopt;
    std::vector<PendingReply> entries;
    for (const nlohmann::json& item : root["replies"]) {
        if (!item.is_object())
            return std::nullopt;
        const auto text_of = [&](const char* key) -> const std::string* {
            const auto found = item.find(key);
            return found != item.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
        };
        const auto number_of = [&](const char* key) -> std::optional<std::int64_t> {
            const auto found = item.find(key);
            if (found == item.end() || !found->is_number_integer())
                return std::nullopt;
            return found->get<std::int64_t>();
        };
        const std::string* chat = text_of("chat");
        const std::string* message = text_of("message");
        const std::string* reply = text_of("reply");
        const auto tries = number_of("tries");
        const auto first_failed = number_of("first_failed");
        if (!chat || !message || !reply || !tries || !first_failed || *tries < 0 || *tries > max_tries)
            return std::nullopt;
        entries.push_back({ *chat, *message, *reply, static_cast<int>(*tries), *first_failed });
    }
    return entries;
}

void RetryQueue::load()
{
    std::string problem;
    const std::optional<std::string> text = read_small_file(*file_, problem);
    if (!text)
        return;
    std::optional<std::vector<PendingReply>> entries;
    if (problem.empty()) {
        entries = from_json(*text);
        if (!entries)
            problem = "内容已损坏";
    }
    if (entries) {
        entries_ = std::move(*entries);
        return;
    }
    const std::filesystem::path kept = set_aside_name(*file_);
    std::error_code error;
    std::filesystem::rename(*file_, kept, error);
    if (say_)
        say_("待重试回复文件 " + path_to_utf8(*file_) + " 无法读取（" + problem + "），"
            + (error ? "也无法改名保留（" + system_error_text(error) + "）"
                     : "已保留为 " + path_to_utf8(kept.filename()))
            + "；之前失败的回复不再自动重试，请检查是否有客户需要人工回复");
}

void RetryQueue::save()
{
    if (!file_)
        return;
    try {
        std::error_code error;
        std::filesystem::create_directories(file_->parent_path(), error);
        write_file_atomically(*file_, to_json(entries_));
        write_failed_ = false;
    } catch (const FileError& failure) {
        // The queue goes on in memory; a restart would lose it.
        if (!write_failed_ && say_)
            say_(std::string("无法保存待重试回复：") + failure.what());
        write_failed_ = true;
    }
}

} // namespace tolvane
