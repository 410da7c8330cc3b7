#pragma once
// The three passes of the service loop. Each starts on WeChat's home screen and may leave
// WeChat on any screen (the loop returns it home). Task thread only.
#include "device/device.h"
#include "engine/navigation.h"
#include "engine/run_context.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace tolvane {

// Answers every unread chat: opens it, reads its newest message, looks it up in the reply
// workbook and sends the reply. A failure in a chat is said and the pass goes on; a
// failure of its two opening steps (home screen, chats tab) reaches the caller.
// Reads the chats tab's unread total first: none, and the pass ends at once. Otherwise it
// answers the badged rows screen by screen, going further down (WeChat's double tap on the
// chats tab, which moves the list to the next unread row; the drag once that brings none)
// only while the chats handled do not yet make up the total (a total that cannot be read, or reads "99+", means
// the whole list). Muted chats carry a dot, not a count, and are not in WeChat's total:
// they are not answered. Rows that open a list, not a chat (the vocabulary's list_rows:
// "订阅号消息", "折叠的群聊", "服务通知", ...), are never opened, whatever their badge;
// their counts, which WeChat's total includes, are taken off it. A chat is opened at most twice a pass, then skipped
// with a line; the pass stops after 10 minutes with one line of what is left ("还有 {n} 个未读对话未处理，
// 下一轮继续"), which the next pass finds again. A reply sent is a reply even when the way
// back to the list fails after it ("已回复{chat}，返回对话列表失败：{error}").
void auto_response(RunContext& run, Device& device);

struct AutoReplyLimits {
    std::chrono::seconds pass_time { 600 };
    int tries_per_chat = 2;
};
void answer_unread_chats(RunContext& run, Device& device, const AutoReplyLimits& limits);

// An unread count as WeChat shows it: "7" exactly, "99+" at least 99, a mark ("…") at
// least 1.
struct UnreadCount {
    int at_least = 0;
    bool exact = false;
    bool operator==(const UnreadCount&) const = default;
};
// A badge's text; nothing for an empty one.
std::optional<UnreadCount> parse_unread_count(std::string_view text);
// The chat list's title: "微信" none, "微信(12)" twelve; nothing for another title.
std::optional<UnreadCount> parse_chats_title(std::string_view title);

// Accepts every pending friend request, screen by screen. A missing Contacts tab reaches
// the caller; every later failure ends the pass with its line. The pass takes at most 60 s
// of a cycle, so that customers wait one cycle at most: what is left then waits for the
// next pass, with one line ("还有 {n} 个好友申请未处理，下一轮继续", n from the count on the
// new-friends entry).
void pass_friends(RunContext& run, Device& device);
void accept_friend_requests(RunContext& run, Device& device, std::chrono::seconds pass_time);

// Likes the posts of the Moments feed, newest first and down the feed by slow drags, up to
// the first post liked already or the end of the feed ("已完成全部点赞..."). At most 60 s a
// cycle: a pass that runs out of time says so and leaves its likes in the run's carry, so
// the next pass goes on past them.
void send_hearts(RunContext& run, Device& device);
void like_moments(RunContext& run, Device& device, std::chrono::seconds pass_time);

} // namespace tolvane
