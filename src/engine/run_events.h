#pragma once
// The run's events: what happened in a run that the operator reads and the run summary
// counts, each said once as a typed value. An event has exactly one rendering, its line
// (line_of: a log or a pane line, worded as the operator has always read it), and one
// stored form, a JSON object of its name and fields (event_json, read back by read_event),
// which the run's sink keeps in the run log's event file and the summary counts
// (run_stats.h). An event without a line (ReplySent) is only stored.
//
// Adding an event: its struct below (its name and fields, compared by value), its
// alternative in RunEvent, its line and its stored fields in run_events.cpp, its count in
// run_stats_events.cpp. Each of those is a std::visit over every alternative: a missing
// one does not build. Names are stored: never rename one, add fields rather than change
// them (a field missing from an older file reads as its default).
//
// Plain values: callable from any thread.
#include "engine/reply_table.h"
#include "platform/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvane::events {

// The lookup of a contact's newest message: "最新消息内容: {message}, 自动回复内容: {reply}",
// reply "无" when no rule answered.
struct ReplyLookedUp {
    static constexpr const char* name = "reply_looked_up";
    std::string chat;
    std::string message;
    std::string reply;
    bool operator==(const ReplyLookedUp&) const = default;
};

// A reply put into the chat (its last step, Send, was tapped). No line.
struct ReplySent {
    static constexpr const char* name = "reply_sent";
    std::string chat;
    ReplyKind kind = ReplyKind::text;
    bool operator==(const ReplySent&) const = default;
};

// A reply that failed or could not be sent: "自动回复失败（{chat}）：{error}".
struct ReplyFailed {
    static constexpr const char* name = "reply_failed";
    std::string chat;
    std::string error;
    bool operator==(const ReplyFailed&) const = default;
};

// A file reply whose file the picker does not list: "未找到要发送的文件：{file}".
struct FileNotFound {
    static constexpr const char* name = "file_not_found";
    std::string chat;
    std::string file;
    bool operator==(const FileNotFound&) const = default;
};

// A file reply without a file name: "自动回复内容没有文件名（{reply}），不发送文件，请检查自动回复配置".
struct FileNameMissing {
    static constexpr const char* name = "file_name_missing";
    std::string chat;
    std::string reply;
    bool operator==(const FileNameMissing&) const = default;
};

// The newest message has no text, so it is not answered:
// "最新消息没有文字（图片、语音或新版微信隐藏了文字），不自动回复".
struct NoText {
    static constexpr const char* name = "no_text";
    std::string chat;
    bool operator==(const NoText&) const = default;
};

// No rule answers the newest message: "--未找到自动回复内容". The message is kept for the
// summary's table of unanswered questions (empty in files written before it was).
struct NoRule {
    static constexpr const char* name = "no_rule";
    std::string chat;
    std::string message;
    bool operator==(const NoRule&) const = default;
};

// A failed reply tried again, from the retry queue (retry_queue.h):
// "重试自动回复（{chat}），第 {attempt} 次".
struct ReplyRetried {
    static constexpr const char* name = "reply_retried";
    std::string chat;
    std::int64_t attempt = 0; // the first send counts as 1
    bool operator==(const ReplyRetried&) const = default;
};

// A failed reply that reached its customer at last: "已补发自动回复（{chat}）", or, when the
// chat already showed it (a send that went through just before the failure),
// "自动回复（{chat}）已在对话中，不再重发".
struct ReplyRecovered {
    static constexpr const char* name = "reply_recovered";
    std::string chat;
    bool already_sent = false;
    bool operator==(const ReplyRecovered&) const = default;
};

// A failed reply given up after its tries or its time. Pane line
// "已放弃自动回复（{chat}），请人工回复".
struct ReplyGivenUp {
    static constexpr const char* name = "reply_given_up";
    std::string chat;
    bool operator==(const ReplyGivenUp&) const = default;
};

// "通过好友申请+1".
struct RequestAccepted {
    static constexpr const char* name = "request_accepted";
    bool operator==(const RequestAccepted&) const = default;
};

// The friend-request pass ended by a failure:
// "处理好友申请失败：{error}（失败前本次已接受{accepted}个申请）".
struct RequestsFailed {
    static constexpr const char* name = "requests_failed";
    std::string error;
    std::int64_t accepted = 0;
    bool operator==(const RequestsFailed&) const = default;
};

// "点赞+1".
struct Liked {
    static constexpr const char* name = "liked";
    bool operator==(const Liked&) const = default;
};

// "点赞失败：{error}".
struct LikeFailed {
    static constexpr const char* name = "like_failed";
    std::string error;
    bool operator==(const LikeFailed&) const = default;
};

// A dialog in front of WeChat closed: "关闭弹窗：{popup}".
struct PopupClosed {
    static constexpr const char* name = "popup_closed";
    std::string popup;
    bool operator==(const PopupClosed&) const = default;
};

// A failure ended the run's task. Pane line "运行异常结束：{error}".
struct RunEnded {
    static constexpr const char* name = "run_ended";
    std::string error;
    bool operator==(const RunEnded&) const = default;
};

// The task starts again after a pause. Pane line
// "{seconds} 秒后自动重新开始（今天第 {today} 次）".
struct RestartScheduled {
    static constexpr const char* name = "restart_scheduled";
    std::int64_t seconds = 0;
    std::int64_t today = 0;
    bool operator==(const RestartScheduled&) const = default;
};

// Too many restarts within the hour: the service stops for good. Pane line
// "一小时内已自动重新开始 {per_hour} 次，不再重新开始。请检查模拟器能否正常运行、微信能否正常打开，然后点击开始。".
struct RestartsExhausted {
    static constexpr const char* name = "restarts_exhausted";
    std::int64_t per_hour = 0;
    bool operator==(const RestartsExhausted&) const = default;
};

// Renamed element ids (wechat_heirs.h).

// An element found under another id and used so for the rest of the run:
// "元素 id 已变：{name} {old_id} → {new_id}，本次运行已改用新 id；`tolvane-cli device check --fix` 可写入
// wechat_ids.ini".
struct IdHealed {
    static constexpr const char* name = "id_healed";
    std::string element;
    std::string old_id;
    std::string new_id;
    bool operator==(const IdHealed&) const = default;
};

} // namespace tolvane::events

namespace tolvane {

using RunEvent = std::variant<events::ReplyLookedUp, events::ReplySent, events::ReplyFailed, events::FileNotFound,
    events::FileNameMissing, events::NoText, events::NoRule, events::RequestAccepted, events::RequestsFailed,
    events::Liked, events::LikeFailed, events::PopupClosed, events::RunEnded, events::RestartScheduled,
    events::RestartsExhausted, events::IdHealed, events::ReplyRetried, events::ReplyRecovered, events::ReplyGivenUp>;

// An event's line: its text and whether it is a pane line (else a log line).
struct EventLine {
    std::string text;
    bool pane = false;
};
// The line the event is written as; nothing for an event that is only stored.
std::optional<EventLine> line_of(const RunEvent& event);

// The event's name ("reply_sent").
const char* event_name(const RunEvent& event);

// The stored form, one line of JSON without a line break:
// {"time":"2026-03-14 10:00:00","event":"reply_sent","chat":"张伟","kind":"text"}; the time
// is the local time of the event's line, as the line shows it.
std::string event_json(const RunEvent& event, Clock::WallTime time);

// An event read back from its stored form.
struct StoredEvent {
    std::string day; // "2026-03-14"
    int hour = 0;
    RunEvent event;
};
// Nothing for a line that is not an event's stored form, or that names an event unknown
// to this build (written by a newer one).
std::optional<StoredEvent> read_event(std::string_view json_line);

} // namespace tolvane
