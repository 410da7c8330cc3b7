#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/reply_table.h"
#include "engine/screen_actions.h"

#include <optional>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// How many screens further down the chat list the pass looks for unread chats: 8 rows a
// screen, so some 250 chats. A cap, so that a list that never seems to end cannot hold the
// pass forever.
constexpr int max_screens_down = 30;

// The {reply} of the lookup line: the value as text, "无" when there is none.
std::string reply_for_log(const std::optional<xlsx::Cell>& reply)
{
    if (!reply || reply->type == xlsx::CellType::empty)
        return "无";
    return xlsx::to_display_text(*reply);
}

// Ends the pass once its line is written.
struct PassOver { };

// What became of one chat: answered (or said why not), the pass over, or another chat
// opened than the one whose badge was seen (a new message had moved the rows meanwhile).
enum class Answered { done, pass_over, other_chat };

// A failed reply: said with the chat's name, so the operator can answer by hand.
void say_failure(RunContext& run, const std::string& chat, const std::string& error)
{
    run.sink.report(events::ReplyFailed { chat, error });
}

// Answers the newest message of the open chat. Throws DeviceError when a step of sending
// fails; pass_over when the workbook cannot be used (every further chat would fail alike,
// and the chats not opened yet keep their badges for when it is mended).
Answered answer_newest(RunContext& run, Device& device, const std::string& chat, const std::string& message)
{
    if (message.empty()) {
        // A picture, a voice message, or a WeChat that hides text from automation: the
        // empty text would match every rule, so the first rule would answer everyone.
        run.sink.report(events::NoText { chat });
        return Answered::done;
    }
    std::optional<xlsx::Cell> reply;
    try {
        reply = read_response_from_excel(run.workbook, message);
    } catch (const FileError& failure) {
        say_failure(run, chat, std::string("读取自动回复配置失败：") + failure.what());
        return Answered::pass_over;
    } catch (const FormatError& failure) {
        say_failure(run, chat, std::string("读取自动回复配置失败：") + failure.what());
        return Answered::pass_over;
    }
    run.sink.report(events::ReplyLookedUp { chat, message, reply_for_log(reply) });
    run.clock.sleep_for(2s);
    if (!reply || (reply->type == xlsx::CellType::text && reply->text.empty())) {
        run.sink.report(events::NoRule { chat, message });
    } else if (reply->type != xlsx::CellType::text) {
        say_failure(run, chat, "自动回复内容不是文本（" + xlsx::describe(*reply) + "），请检查自动回复配置");
    } else if (reply_kind(reply->text) == ReplyKind::file && reply_file_name(reply->text).empty()) {
        // Sending whatever file the picker lists first would be worse than sending none.
        run.sink.report(events::FileNameMissing { chat, reply->text });
    } else if (reply_kind(reply->text) != ReplyKind::text) {
        if (send_attachment(run, device, reply->text, chat))
            run.sink.report(events::ReplySent { chat, reply_kind(reply->text) });
    } else {
        run.sink.update_view("--找到自动回复: " + reply->text);
        send_message(run, device, reply->text);
        run.sink.report(events::ReplySent { chat, ReplyKind::text });
    }
    return Answered::done;
}

// The contact's name on the badge's row, for the lines about that chat.
std::string chat_name_of_first_badge(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    const XPath query(
        "(" + wechat.unread_badge.query().expression() + ")[1]/../../.." + wechat.chat_name.query().expression());
    try {
        auto names = device.find_all(query);
        if (!names.empty() && !names.front().text().empty())
            return names.front().text();
    } catch (const LookFailed&) {
    }
    return "未知聊天";
}

// Opens the chat of the badge, answers it and goes back to the chat list. A failure inside
// the chat is said and the chat list shown again.
Answered answer_chat(RunContext& run, Device& device, const Element& badge, bool check_title)
{
    const WeChatScreens& wechat = run.wechat;
    const std::string chat = chat_name_of_first_badge(run, device);
    try {
        badge.parent().parent().parent().tap();
        run.clock.sleep_for(2s);
        // A message that arrives between the look and the tap moves the rows, and the tap
        // opens the chat above: its old message must not be answered again.
        const auto titles = find_all(device, wechat.chat_title);
        // A group's title adds its member count: "name(25)".
        if (check_title && chat != "未知聊天" && !titles.empty() && !titles.front().text().starts_with(chat)) {
            tap(device, wechat.chat_back);
            run.clock.sleep_for(1s);
            return Answered::other_chat;
        }
        auto messages = find_all(device, wechat.message_text);
        if (!messages.empty()) {
            run.sink.update_view("找到新消息，处理最新消息...");
            if (answer_newest(run, device, chat, messages.back().text()) == Answered::pass_over)
                return Answered::pass_over;
        } else {
            run.sink.update_view("没有对话记录，等待新消息...");
        }
        run.sink.update_view("--返回对话列表...");
        tap(device, wechat.chat_back);
    } catch (const DeviceGone& failure) {
        say_failure(run, chat, failure.what());
        throw;
    } catch (const DeviceError& failure) {
        say_failure(run, chat, failure.what());
        back_to_index(run, device);
        tap(device, wechat.chats_tab);
    }
    return Answered::done;
}

// The names of the chat list's rows on the screen, top to bottom: what tells whether a
// swipe moved the list.
std::vector<std::string> visible_chats(RunContext& run, Device& device)
{
    std::vector<std::string> names;
    for (const Element& name : find_all(device, run.wechat.chat_name))
        names.push_back(name.text());
    return names;
}

// Shows the rows below the screen's. False when the list did not move: its end.
bool next_screen(RunContext& run, Device& device)
{
    const auto before = visible_chats(run, device);
    scroll_list(run, device);
    return visible_chats(run, device) != before;
}

// Back to the list's top, where the next pass and new messages begin.
void back_to_top(RunContext& run, Device& device, int screens_down)
{
    for (int swipe = 0; swipe < screens_down + 2; ++swipe) {
        const auto before = visible_chats(run, device);
        scroll_list_back(run, device);
        if (visible_chats(run, device) == before)
            return;
    }
}

// The first unread badge on the list's first screen, waited for up to the implicit wait
// (messages may just be arriving); further down, the first one now.
std::optional<Element> first_badge(RunContext& run, Device& device, bool top)
{
    if (!top) {
        auto badges = find_all(device, run.wechat.unread_badge);
        if (badges.empty())
            return std::nullopt;
        return badges.front();
    }
    try {
        return find_one(device, run.wechat.unread_badge);
    } catch (const ElementNotFound&) {
        return std::nullopt;
    }
}

} // namespace

void auto_response(RunContext& run, Device& device)
{
    back_to_index(run, device);
    tap(device, run.wechat.chats_tab);
    // A failure to read or move the chat list ends the pass with a line; the loop returns
    // WeChat home and the next cycle starts from the top. A failure of the way back from a
    // chat (back_to_index) is not this: it reaches the loop.
    auto on_list = [&run](auto step) {
        try {
            return step();
        } catch (const DeviceGone&) {
            throw;
        } catch (const DeviceError& failure) {
            run.sink.update_view(std::string("读取聊天列表失败，本次自动回复结束：") + failure.what());
            throw PassOver {};
        }
    };
    int screens_down = 0;
    int other_chats = 0;
    try {
        for (;;) {
            auto badge = on_list([&] { return first_badge(run, device, screens_down == 0); });
            if (badge) {
                const Answered answered = answer_chat(run, device, *badge, other_chats < 3);
                if (answered == Answered::pass_over)
                    break;
                // Three times in a row another chat than the badge's: the titles read
                // otherwise than the list here, so they are no longer compared.
                other_chats = answered == Answered::other_chat ? other_chats + 1 : 0;
                if (screens_down > 0)
                    run.clock.sleep_for(1s); // the list is laid out again after the chat
                continue;
            }
            // The first screen's badges are done: answered chats moved to the top, and the
            // chats below the fold are still unread.
            if (screens_down >= max_screens_down || !on_list([&] { return next_screen(run, device); }))
                break;
            ++screens_down;
        }
        if (screens_down > 0)
            on_list([&] {
                back_to_top(run, device, screens_down);
                return 0;
            });
    } catch (const PassOver&) {
    }
}

} // namespace tolvane
