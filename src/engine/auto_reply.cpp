#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/reply_table.h"
#include "engine/screen_actions.h"

#include <optional>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// The {reply} of the lookup line: the value as text, "无" when there is none.
std::string reply_for_log(const std::optional<xlsx::Cell>& reply)
{
    if (!reply || reply->type == xlsx::CellType::empty)
        return "无";
    return xlsx::to_display_text(*reply);
}

// The reply to the newest message, or nothing when no rule matches. A workbook that cannot
// be used is said once in the log (so it does not go unnoticed for hours) and ends the
// pass: the result is then nothing and `usable` false.
std::optional<xlsx::Cell> look_up(RunContext& run, const std::string& message, bool& usable)
{
    usable = true;
    try {
        return read_response_from_excel(run.workbook, message);
    } catch (const FileError& failure) {
        run.sink.update_view(std::string("读取自动回复配置失败：") + failure.what());
    } catch (const FormatError& failure) {
        run.sink.update_view(std::string("读取自动回复配置失败：") + failure.what());
    }
    usable = false;
    return std::nullopt;
}

// Answers the newest message of the open chat. Returns false when the pass is over: the
// lookup or the reply could not be used.
bool answer_newest(RunContext& run, Device& device, const std::string& message)
{
    bool usable = true;
    const std::optional<xlsx::Cell> reply = look_up(run, message, usable);
    if (!usable)
        return false;
    run.sink.update_view("最新消息内容: " + message + ", 自动回复内容: " + reply_for_log(reply));
    run.clock.sleep_for(2s);
    if (!reply || (reply->type == xlsx::CellType::text && reply->text.empty())) {
        run.sink.update_view("--未找到自动回复内容");
    } else if (reply->type != xlsx::CellType::text) {
        run.sink.update_view("自动回复内容不是文本（" + xlsx::describe(*reply) + "），请检查自动回复配置");
        return false;
    } else if (reply_kind(reply->text) != ReplyKind::text) {
        send_attachment(run, device, reply->text);
    } else {
        run.sink.update_view("--找到自动回复: " + reply->text);
        send_message(run, device, reply->text);
    }
    return true;
}

// One unread chat: open it, answer its newest message, back to the chat list. Returns
// false when the pass is over.
bool answer_next_chat(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    Element badge = find_one(device, wechat.unread_badge);
    badge.parent().parent().parent().tap();
    run.clock.sleep_for(2s);
    auto messages = find_all(device, wechat.message_text);
    if (!messages.empty()) {
        run.sink.update_view("找到新消息，处理最新消息...");
        if (!answer_newest(run, device, messages.back().text()))
            return false;
    } else {
        run.sink.update_view("没有对话记录，等待新消息...");
    }
    run.sink.update_view("--返回对话列表...");
    tap(device, wechat.chat_back);
    return true;
}

} // namespace

void auto_response(RunContext& run, Device& device)
{
    back_to_index(run, device);
    tap(device, run.wechat.chats_tab);
    try {
        while (answer_next_chat(run, device)) { }
    } catch (const DeviceError&) {
        // The normal end: no unread badge left within the implicit wait, or a chat step
        // that the device did not carry out. The loop returns WeChat to its home screen.
    }
}

} // namespace tolvane
