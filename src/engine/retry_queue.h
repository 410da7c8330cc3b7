#pragma once
// The replies that failed for a device reason, kept for a later cycle: which chat, the
// customer's message that was answered, the reply, how often it was tried and since when.
// Kept in a small JSON file beside the logs (stats/reply_retries.json), so a restarted run
// still answers those customers; the file is written whole after every change (never in
// place) and a file that cannot be read is set aside under a name of its own, said in one
// line, and the queue starts empty. One entry a chat: a newer failure replaces the older.
// Task thread only.
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct PendingReply {
    std::string chat;
    std::string message; // the customer's message that the reply answers
    std::string reply; // the reply cell's text
    int tries = 0; // the sends tried so far, the first one included
    std::int64_t first_failed = 0; // seconds since 1970, when the first try failed
    bool operator==(const PendingReply&) const = default;
};

class RetryQueue {
public:
    // At most this many tries in all, within this long after the first failure.
    static constexpr int max_tries = 3;
    static constexpr std::chrono::minutes max_age { 30 };
    static constexpr const char* file_name = "reply_retries.json";

    // A queue kept in memory only (tests, a run without a place for files).
    RetryQueue() = default;
    // A queue kept in that file, read now. `say` gets one line when the file had to be set
    // aside, or when a later write fails (said once until one succeeds).
    RetryQueue(std::filesystem::path file, std::function<void(const std::string&)> say);

    const std::vector<PendingReply>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    const PendingReply* find(std::string_view chat) const;

    // A reply to that chat failed: remembered with one try, or, when the same message of
    // that chat is remembered already, one try more. A failure for another message of the
    // chat replaces the remembered one.
    void failed(const std::string& chat, const std::string& message, const std::string& reply, Clock::WallTime now);
    // The entry of that chat, changed (a newer message, one try more).
    void update(const PendingReply& entry);
    void forget(std::string_view chat);
    // Whether the entry has used its tries or its time.
    static bool exhausted(const PendingReply& entry, Clock::WallTime now);

    // The stored form and back; nothing for a text that is not one.
    static std::string to_json(const std::vector<PendingReply>& entries);
    static std::optional<std::vector<PendingReply>> from_json(std::string_view text);

private:
    std::optional<std::filesystem::path> file_;
    std::function<void(const std::string&)> say_;
    std::vector<PendingReply> entries_;
    bool write_failed_ = false;

    void load();
    void save();
};

} // namespace tolvane
