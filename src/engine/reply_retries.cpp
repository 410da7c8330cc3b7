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
bool send_reply(RunContext& run, Device& device, const PendingReply& entry, const Answering& answering)
{
    run.sending = entry;
    const ReplyKind kind = reply_kind(entry.reply);
    if (kind == ReplyKind::text) {
        run.sink.update_view("--找到自动回复: " + entry.reply);
        send_message(run, device, entry.reply, answering);
    } else if (!send_attachment(run, device, entry.reply, entry.chat, answering)) {
        run.sending.reset();
        return false;
    }
    run.sending.reset();
    run.sink.report(events::ReplySent { entry.chat, kind });
    return true;
}

// Whether the chat shows the reply after the customer's message already (a send that
// happened just before a drop): the same text of ours, a file of that name, a picture.
bool already_there(const ChatView& view, std::size_t answered, const PendingReply& entry)
{
    return std::any_of(view.messages.begin() + static_cast<std::ptrdiff_t>(answered) + 1, view.messages.end(),
        [&](const ChatMessage& shown) {
            switch (reply_kind(entry.reply)) {
            case ReplyKind::text:
                return shown.kind == MessageKind::text && shown.text == entry.reply;
            case ReplyKind::file:
                return shown.kind == MessageKind::file && shown.text == reply_file_name(entry.reply);
            case ReplyKind::album:
                return shown.kind == MessageKind::picture;
            }
            return false;
        });
}

// One try of the entry, which counts it. Throws DeviceError when a step fails.
void try_once(RunContext& run, Device& device, PendingReply& entry)
{
    open_chat_by_name(run, device, entry.chat);
    const ChatView view = read_chat(run, device);
    const auto newest = view.newest_from_other_side();
    if (!newest || !view.messages[*newest].has_text()) {
        // The customer's newest message is a picture, a voice message or a sticker, or the
        // text is hidden: nothing to answer it with any more.
        run.sink.report(events::NoText { entry.chat });
        run.retries.forget(entry.chat);
        return;
    }
    const Answering answering { view.messages[*newest], view.messages.size() - 1 - *newest };
    if (answering.message.text != entry.message) {
        // A newer message: answered in place of the remembered one.
        const std::string message = answering.message.text;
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
    } else if (already_there(view, *newest, entry)) {
        run.retries.forget(entry.chat);
        run.answered.insert({ entry.chat, entry.message });
        run.sink.report(events::ReplyRecovered { entry.chat, true });
        return;
    }
    run.answered.insert({ entry.chat, entry.message });
    const bool sent = send_reply(run, device, entry, answering);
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
