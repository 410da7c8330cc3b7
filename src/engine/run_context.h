#pragma once
// What the automation operations of a run share: where their messages go, the clock of
// every pause, the device screen's size, the reply workbook and WeChat's vocabulary. Built
// by the Worker for its task; tests build their own.
#include "engine/message_sink.h"
#include "engine/retry_queue.h"
#include "engine/wechat_screens.h"
#include "platform/clock.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tolvane {

// What a pass that ran out of its time leaves for the same pass of a later cycle.
struct PassCarry {
    // The Moments posts (author and text) liked by passes that stopped before the end of
    // their walk: the next pass goes on past them instead of stopping there.
    std::set<std::string> liked_posts;
    // When the auto-reply pass last said that WeChat counts unread messages the list shows
    // no badge for (said once an hour at most).
    std::optional<Clock::SteadyTime> badges_missing_said;
    // The counts of the rows that open lists, summed, as the last whole auto-reply pass found
    // them. While the chats tab's total is the same and the first screen (where a new
    // message puts its chat) shows no chat's badge, nothing has come for a customer, and the
    // pass does not walk down to those rows again.
    std::optional<std::int64_t> list_rows_unread;
};

struct RunContext {
    MessageSink& sink;
    Clock& clock;
    int screen_width = 0;
    int screen_height = 0;
    std::filesystem::path workbook = u8"config/自动回复配置.xlsx";
    const WeChatScreens& wechat = wechat_screens();
    PassCarry carry {};
    // The replies that failed for a device reason, tried again by the next cycles.
    RetryQueue retries {};
    // The reply being sent now, set just before its send: what a failure of the send
    // leaves in `retries`.
    std::optional<PendingReply> sending {};
    // The messages answered in this cycle (chat, message): never answered twice, whichever
    // way their chat was opened.
    std::set<std::pair<std::string, std::string>> answered {};
};

} // namespace tolvane
