#include "engine/reply_retries.h"

#include "engine/chat_search.h"
#include "engine/navigation.h"
#include "engine/reply_sending.h"
#include "engine/reply_table.h"

#include <algorithm>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

void give_up(RunContext& run, const PendingReply& entry)
{
    run.retries.forget(entry.chat);
    run.sink.report(events::ReplyGivenUp { entry.chat });
}

// Sends the reply into the open chat. False when it could not be (a file the picker does
// not list, said by the sending itself): nothing more to try.
bool send_reply(RunContext& run, Device& device, const PendingReply& entry)
{
    run.sending = entry;
    const ReplyKind kind = reply_kind(entry.reply);
    if (kind == ReplyKind::text) {
        run.sink.update_view("--找到自动回复: " + entry.reply);
        send_message(run, device, entry.reply);
    } else if (!send_attachment(run, device, entry.reply, entry.chat)) {
        run.sending.reset();
        return false;
    }
    run.sending.reset();
    run.sink.report(events::ReplySent { entry.chat, kind });
    return true;
}

// Whether the chat shows the reply after the customer's message already: the same text of
// ours (a text reply), or any message of ours (an attachment, shown as no text of ours).
bool already_there(const OpenChat& chat, const PendingReply& entry)
{
    if (reply_kind(entry.reply) == ReplyKind::text)
        return std::find(chat.own_after.begin(), chat.own_after.end(), entry.reply) != chat.own_after.end();
    return false;
}

// One try of the entry, which counts it. Throws DeviceError when a step fails.
void try_once(RunContext& run, Device& device, PendingReply& entry)
{
    open_chat_by_name(run, device, entry.chat);
    const OpenChat chat = read_open_chat(run, device);
    if (!chat.customer_message || chat.customer_message->empty()) {
        // The customer's newest message is a picture, a voice message or a sticker, or the
        // text is hidden: nothing to answer it with any more.
        run.sink.report(events::NoText { entry.chat });
        run.retries.forget(entry.chat);
        return;
    }
    if (*chat.customer_message != entry.message) {
        // A newer message: answered in place of the remembered one.
        const std::string message = *chat.customer_message;
        std::optional<xlsx::Cell> reply;
        try {
            reply = read_response_from_excel(run.workbook, message, run.clock);
        } catch (const Error& failure) {
            run.retries.forget(entry.chat);
            run.sink.report(events::ReplyFailed { entry.chat, std::string("读取自动回复配置失败：") + failure.what() });
            return;
        }
        run.sink.report(events::ReplyLookedUp { entry.chat, message,
            reply && reply->type != xlsx::CellType::empty ? xlsx::to_display_text(*reply) : "无" });
        if (!reply || reply->type != xlsx::CellType::text || reply->text.empty()) {
            run.retries.forget(entry.chat);
            run.sink.report(events::NoRule { entry.chat, message });
            return;
        }
        entry.message = message;
        entry.reply = reply->text;
        run.retries.update(entry);
    } else if (already_there(chat, entry)) {
        run.retries.forget(entry.chat);
        run.answered[{ entry.chat, entry.message }] = reply_kind(entry.reply) != ReplyKind::text;
        run.sink.report(events::ReplyRecovered { entry.chat, true });
        return;
    }
    run.answered[{ entry.chat, entry.message }] = reply_kind(entry.reply) != ReplyKind::text;
    const bool sent = send_reply(run, device, entry);
    run.retries.forget(entry.chat);
    if (sent)
        run.sink.report(events::ReplyRecovered { entry.chat, false });
}

} // namespace

void retry_failed_replies(RunContext& run, Device& device)
{
    const std::vector<PendingReply> entries = run.retries.entries();
    for (PendingReply entry : entries) {
        if (RetryQueue::exhausted(entry, run.clock.now())) {
            give_up(run, entry);
            continue;
        }
        ++entry.tries;
        run.retries.update(entry);
        run.sink.report(events::ReplyRetried { entry.chat, entry.tries });
        try {
            try_once(run, device, entry);
        } catch (const DeviceError& failure) {
            run.sending.reset();
            run.sink.update_view("重试自动回复失败（" + entry.chat + "）：" + failure.what());
            if (RetryQueue::exhausted(entry, run.clock.now()))
                give_up(run, entry);
            if (dynamic_cast<const DeviceGone*>(&failure))
                throw;
        }
    }
    run.sending.reset();
}

void remember_failed_reply(RunContext& run)
{
    if (!run.sending)
        return;
    const PendingReply sending = std::exchange(run.sending, std::nullopt).value();
    run.retries.failed(sending.chat, sending.message, sending.reply, run.clock.now());
    const PendingReply* entry = run.retries.find(sending.chat);
    if (entry && RetryQueue::exhausted(*entry, run.clock.now()))
        give_up(run, PendingReply(*entry));
}

} // namespace tolvane
