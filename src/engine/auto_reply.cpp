#include "engine/chat_search.h"
#include "engine/passes.h"
#include "engine/reply_retries.h"
#include "engine/reply_sending.h"
#include "engine/reply_table.h"
#include "engine/screen_actions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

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

// Ends the pass once its line is written.
struct PassOver { };

// What became of one chat: a reply sent, handled without one (or said why not), the pass
// over, another chat opened than the one whose badge was seen (a new message had moved the
// rows meanwhile), or no chat opened at all.
enum class Answered { sent, done, pass_over, other_chat, not_opened };

// A failed reply: said with the chat's name, so the operator can answer by hand.
void say_failure(RunContext& run, const std::string& chat, const std::string& error)
{
    run.sink.report(events::ReplyFailed { chat, error });
}

// Answers the customer's message. Throws DeviceError when a step of sending fails;
// pass_over when the workbook cannot be used (every further chat would fail alike, and the
// chats not opened yet keep their badges for when it is mended).
Answered answer_newest(RunContext& run, Device& device, const std::string& chat, const Answering& answering)
{
    if (!answering.message.has_text()) {
        // A picture, a voice message, a sticker, a file, or a WeChat that hides text from
        // automation: the empty text would match every rule, so the first rule would
        // answer everyone.
        run.sink.report(events::NoText { chat });
        return Answered::done;
    }
    const std::string& message = answering.message.text;
    std::optional<xlsx::Cell> reply;
    try {
        reply = read_response_from_excel(run.workbook, message, run.clock);
    } catch (const FileError& failure) {
        say_failure(run, chat, std::string("读取自动回复配置失败：") + failure.what());
        return Answered::pass_over;
    } catch (const FormatError& failure) {
        say_failure(run, chat, std::string("读取自动回复配置失败：") + failure.what());
        return Answered::pass_over;
    }
    run.sink.report(events::ReplyLookedUp { chat, message, reply_for_log(reply) });
    if (reply && reply->type == xlsx::CellType::text)
        run.sending = PendingReply { chat, message, reply->text };
    run.clock.sleep_for(2s);
    if (!reply || (reply->type == xlsx::CellType::text && reply->text.empty())) {
        run.sink.report(events::NoRule { chat, message });
    } else if (reply->type != xlsx::CellType::text) {
        say_failure(run, chat, "自动回复内容不是文本（" + xlsx::describe(*reply) + "），请检查自动回复配置");
    } else if (reply_kind(reply->text) == ReplyKind::file && reply_file_name(reply->text).empty()) {
        // Sending whatever file the picker lists first would be worse than sending none.
        run.sink.report(events::FileNameMissing { chat, reply->text });
    } else if (reply_kind(reply->text) != ReplyKind::text) {
        if (send_attachment(run, device, reply->text, chat, answering)) {
            run.sink.report(events::ReplySent { chat, reply_kind(reply->text) });
            return Answered::sent;
        }
    } else {
        run.sink.update_view("--找到自动回复: " + reply->text);
        send_message(run, device, reply->text, answering);
        run.sink.report(events::ReplySent { chat, ReplyKind::text });
        return Answered::sent;
    }
    return Answered::done;
}

// How many of the customer's messages one visit of a chat answers at most: the newest when
// it opens, and those that come while the replies are typed.
constexpr int rounds_per_visit = 3;

// The customer's newest message and what followed it, when there is one to answer: on the
// first look the newest of the other side; after a reply to `answered`, only one that came
// after it (while the reply was typed, or since).
std::optional<Answering> to_answer(const ChatView& view, const ChatMessage* answered)
{
    const auto newest = view.newest_from_other_side();
    if (!newest)
        return std::nullopt;
    if (answered) {
        // Without the sides, our reply cannot be told from a new message.
        if (!view.sides_known)
            return std::nullopt;
        // The message answered stands before our reply, the newest of ours. When it has
        // scrolled away, every message of the other side on the screen came after it.
        std::size_t end = view.messages.size();
        for (std::size_t i = view.messages.size(); i-- > 0;) {
            if (view.messages[i].mine) {
                end = i;
                break;
            }
        }
        for (std::size_t i = end; i-- > 0;) {
            if (!view.messages[i].mine && view.messages[i] == *answered) {
                if (*newest <= i)
                    return std::nullopt;
                break;
            }
        }
    }
    return Answering { view.messages[*newest], view.messages.size() - 1 - *newest };
}

// Leaves a chat whose steps failed for the chat list, where the pass goes on.
void back_to_list(RunContext& run, Device& device)
{
    back_to_index(run, device);
    tap(device, run.wechat.chats_tab);
}

// Answers the customer's message, unless it was answered in this cycle already and our
// reply follows it: the same words are a new message when the customer wrote them again
// after our reply.
Answered answer_message(RunContext& run, Device& device, const std::string& chat, const Answering& answering)
{
    const auto key = std::make_pair(chat, answering.message.text);
    if (run.answered.contains(key) && answering.followed_by > 0) {
        run.sink.update_view("最新消息本轮已回复过，不再重复回复（" + chat + "）");
        return Answered::done;
    }
    run.answered.insert(key);
    const Answered answered = answer_newest(run, device, chat, answering);
    // Sent, or not to be sent: no failure from here on is this reply's.
    run.sending.reset();
    return answered;
}

// Another chat than the badge's opened (a new message moved the rows between the look and
// the tap): opening it has marked it read, so its newest message is answered here when it
// is the customer's and has no reply of ours after it.
Answered serve_other_chat(RunContext& run, Device& device, const std::string& chat)
{
    const auto answering = to_answer(read_chat(run, device), nullptr);
    if (!answering || answering->followed_by > 0)
        return Answered::done;
    run.sink.update_view("打开的是对话（" + chat + "），处理其最新消息...");
    return answer_message(run, device, chat, *answering);
}

// A failed reply: said, and remembered for a later cycle when its send was under way.
void reply_failed(RunContext& run, const std::string& chat, const std::string& error)
{
    say_failure(run, chat, error);
    remember_failed_reply(run);
}

// Opens the chat of the badge, answers it and goes back to the chat list. A failure inside
// the chat is said and the chat list shown again; a reply whose send failed is tried again
// by the next cycles, a device gone included (the pass ends then). Once a reply was sent, a
// failure of the way back is said as such: the reply stands.
Answered answer_chat(RunContext& run, Device& device, const Element& badge, const std::string& chat, bool check_title)
{
    const WeChatScreens& wechat = run.wechat;
    bool sent = false;
    // The chat being served: the badge's, or the one that opened in its place.
    std::string serving = chat;
    run.sending.reset();
    try {
        badge.parent().parent().parent().tap();
        run.clock.sleep_for(2s);
        if (find_all(device, wechat.chat_back).empty() && !is_present(device, wechat.input_field))
            return Answered::not_opened;
        // A message that arrives between the look and the tap moves the rows, and the tap
        // opens another chat: that one is served, and the badge's is looked for again.
        const auto titles = find_all(device, wechat.chat_title);
        // A group's title adds its member count: "name(25)".
        if (check_title && chat != "未知聊天" && !titles.empty() && !title_names(titles.front().text(), chat)) {
            serving = chat_of_title(titles.front().text());
            if (serve_other_chat(run, device, serving) == Answered::pass_over)
                return Answered::pass_over;
            tap(device, wechat.chat_back);
            run.clock.sleep_for(1s);
            return Answered::other_chat;
        }
        auto answering = to_answer(read_chat(run, device), nullptr);
        if (!answering)
            run.sink.update_view("没有对话记录，等待新消息...");
        // After a reply the chat is looked at again: a message the customer wrote while it
        // was typed shows no badge, as the chat is open.
        for (int round = 0; answering && round < rounds_per_visit; ++round) {
            run.sink.update_view("找到新消息，处理最新消息...");
            const Answered answered = answer_message(run, device, chat, *answering);
            if (answered == Answered::pass_over)
                return Answered::pass_over;
            if (answered != Answered::sent)
                break;
            sent = true;
            const ChatMessage answered_now = answering->message;
            answering = to_answer(read_chat(run, device), &answered_now);
        }
    } catch (const DeviceGone& failure) {
        reply_failed(run, serving, failure.what());
        return Answered::pass_over;
    } catch (const DeviceError& failure) {
        reply_failed(run, serving, failure.what());
        back_to_list(run, device);
        return Answered::done;
    }
    if (sent) {
        // Answered now: an older reply that failed for this chat is no longer wanted.
        run.sending.reset();
        run.retries.forget(chat);
    }
    run.sink.update_view("--返回对话列表...");
    try {
        tap(device, wechat.chat_back);
    } catch (const DeviceGone&) {
        throw;
    } catch (const DeviceError& failure) {
        if (sent)
            run.sink.update_view("已回复" + chat + "，返回对话列表失败：" + failure.what());
        else
            run.sink.update_view("返回对话列表失败（" + chat + "）：" + failure.what());
        back_to_list(run, device);
    }
    return sent ? Answered::sent : Answered::done;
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
bool next_screen(RunContext& run, Device& device, std::vector<std::string>& shown)
{
    scroll_list(run, device);
    auto now = visible_chats(run, device);
    const bool moved = now != shown;
    shown = std::move(now);
    return moved;
}

// WeChat moves the chat list to the next row with an unread count when the chats tab is
// tapped twice in quick succession (from the last one back to the first). False when the
// list did not move.
bool jump_to_unread(RunContext& run, Device& device, std::vector<std::string>& shown)
{
    const Element tab = find_one(device, run.wechat.chats_tab);
    tab.tap();
    tab.tap();
    run.clock.sleep_for(1s);
    auto now = visible_chats(run, device);
    const bool moved = now != shown;
    shown = std::move(now);
    return moved;
}

// How many swipes back towards the top the pass makes at most: a jump may have gone far.
constexpr int max_swipes_back = 100;

// Back to the list's top, where the next pass and new messages begin.
void back_to_top(RunContext& run, Device& device)
{
    for (int swipe = 0; swipe < max_swipes_back; ++swipe) {
        const auto before = visible_chats(run, device);
        scroll_list_back(run, device);
        if (visible_chats(run, device) == before)
            return;
    }
}

// A row of the chat list with an unread badge, as one look shows it.
struct UnreadRow {
    Element badge;
    std::string chat;
    UnreadCount unread;
    // The row opens a list, not a chat: never opened, its count no customer's.
    bool list_row = false;
};

// The rows with an unread badge on the screen now, top to bottom. Never waits.
std::vector<UnreadRow> unread_rows(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    std::vector<UnreadRow> rows;
    const auto badges = find_all(device, wechat.unread_badge);
    for (std::size_t i = 0; i < badges.size(); ++i) {
        // The name on the badge's own row, from the same look.
        const XPath names("(" + wechat.unread_badge.query().expression() + ")[" + std::to_string(i + 1) + "]/../../.."
            + wechat.chat_name.query().expression());
        std::string chat = "未知聊天";
        const auto found = device.find_all(names);
        if (!found.empty() && !found.front().text().empty())
            chat = found.front().text();
        const bool list_row = wechat.is_list_row(chat);
        rows.push_back({ badges[i], std::move(chat),
            parse_unread_count(badges[i].text()).value_or(UnreadCount { 1, false }), list_row });
    }
    return rows;
}

// The unread total that the chats tab shows, read while the chat list is in front; nothing
// when neither the title nor the tab's badge can be read. The title is waited for: right
// after the tap on the tab, the screen before may still show.
std::optional<UnreadCount> read_unread_total(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    std::optional<UnreadCount> total {};
    try {
        total = parse_chats_title(find_one(device, wechat.chats_title).text());
    } catch (const ElementNotFound&) {
    }
    for (const Element& badge : find_all(device, wechat.chats_tab_badge)) {
        const auto count = parse_unread_count(badge.text());
        if (count && (!total || count->at_least > total->at_least))
            total = count;
    }
    return total;
}

// "还有 {n} 个未读对话未处理，下一轮继续": the unread chats on the screen not handled yet,
// and, when the total is exact, as many more as its unread messages not seen yet (a chat
// holds one at least). Rows that open lists are no chats: their counts are in `accounted`.
void say_left(RunContext& run, const std::vector<UnreadRow>& rows, const std::map<std::string, int>& tries,
    const std::set<std::string>& skipped, const std::optional<UnreadCount>& total, std::int64_t accounted)
{
    std::int64_t left = 0;
    std::int64_t seen = 0;
    for (const UnreadRow& row : rows) {
        if (skipped.count(row.chat) || row.list_row)
            continue;
        ++left;
        if (!tries.count(row.chat) || tries.at(row.chat) == 0)
            seen += row.unread.at_least;
    }
    if (total && total->exact)
        left += std::max<std::int64_t>(0, total->at_least - accounted - seen);
    else
        left = std::max<std::int64_t>(left, 1);
    if (left > 0)
        run.sink.update_view("还有 " + std::to_string(left) + " 个未读对话未处理，下一轮继续");
}

// One pass over the chat list, with what it learns on the way.
struct UnreadChatsPass {
    RunContext& run;
    Device& device;
    const AutoReplyLimits& limits;
    Clock::SteadyTime started;
    std::optional<UnreadCount> total {};
    // Tries per chat (opens, or taps that opened nothing), how the last one went, and the
    // chats given up on.
    std::map<std::string, int> tries {};
    std::map<std::string, Answered> last_outcome {};
    std::set<std::string> skipped {};
    // The unread messages of the chats handled so far, and the counts of the rows that open
    // lists seen so far (the chats tab's total includes them): once they make the total, no
    // unread chat is left further down.
    std::int64_t accounted = 0;
    std::set<std::string> list_rows_seen {};
    std::int64_t list_rows_unread = 0; // their counts, summed
    // The rows that open lists which a double tap brought to the top. WeChat's double tap
    // stops on them as on unread chats: a jump that brings a new one up has not come back
    // empty, and the next one goes on past it.
    std::set<std::string> list_rows_jumped_to {};
    bool jumped_to_list_row = false;
    int screens_down = 0;
    int other_chats = 0;
    bool jumps = true; // the double tap still brings rows to answer
    bool jumped = false; // this screen was reached by one
    std::vector<std::string> shown {};

    // A failure to read or move the chat list ends the pass with a line; the loop returns
    // WeChat home and the next cycle starts from the top. A failure of the way back from a
    // chat (back_to_index) is not this: it reaches the loop.
    template <typename Step> auto on_list(Step step)
    {
        try {
            return step();
        } catch (const DeviceGone&) {
            throw;
        } catch (const DeviceError& failure) {
            run.sink.update_view(std::string("读取聊天列表失败，本次自动回复结束：") + failure.what());
            throw PassOver {};
        }
    }

    // The rows are laid out a moment after the list shows again.
    void rows_laid_out()
    {
        on_list([&] {
            try {
                find_one(device, run.wechat.chat_name);
            } catch (const ElementNotFound&) {
            }
            return 0;
        });
    }

    // Counts the badges of the rows that open lists, once each.
    void note_list_rows(const std::vector<UnreadRow>& rows)
    {
        for (const UnreadRow& row : rows) {
            if (row.list_row && list_rows_seen.insert(row.chat).second) {
                accounted += row.unread.at_least;
                list_rows_unread += row.unread.at_least;
            }
        }
    }

    // Whether the double tap just brought a row that opens a list to the top, for the
    // first time this pass. Its badge may be a dot, which no badge query finds.
    bool jump_reached_list_row()
    {
        return !shown.empty() && run.wechat.is_list_row(shown.front())
            && list_rows_jumped_to.insert(shown.front()).second;
    }

    // The first row to open; the chats tried enough are skipped with their line. Rows that
    // open lists are never opened.
    const UnreadRow* pick(const std::vector<UnreadRow>& rows)
    {
        for (const UnreadRow& candidate : rows) {
            if (skipped.count(candidate.chat) || candidate.list_row)
                continue;
            if (tries[candidate.chat] < limits.tries_per_chat)
                return &candidate;
            skipped.insert(candidate.chat);
            const std::string times = std::to_string(limits.tries_per_chat);
            run.sink.update_view(last_outcome[candidate.chat] == Answered::not_opened
                    ? "对话（" + candidate.chat + "）点击 " + times + " 次未能打开，本轮跳过"
                    : "对话（" + candidate.chat + "）本轮已打开 " + times + " 次，未读标记仍在，本轮跳过");
        }
        return nullptr;
    }

    // Opens and answers the row's chat. False when the pass is over.
    bool answer(const UnreadRow& row)
    {
        if (tries[row.chat]++ == 0)
            accounted += row.unread.at_least;
        const Answered answered = answer_chat(run, device, row.badge, row.chat, other_chats < 3);
        if (answered == Answered::pass_over)
            return false;
        last_outcome[row.chat] = answered;
        // Three times in a row another chat than the badge's: the titles read otherwise
        // than the list here, so they are no longer compared.
        other_chats = answered == Answered::other_chat ? other_chats + 1 : 0;
        if (screens_down > 0)
            run.clock.sleep_for(1s); // the list is laid out again after the chat
        rows_laid_out();
        shown = on_list([&] { return visible_chats(run, device); });
        return true;
    }

    // This screen's badges are done: answered chats moved to the top, and the chats below
    // the fold are still unread unless the total is made up. False when none is left.
    bool further()
    {
        if (total && total->exact && accounted >= total->at_least)
            return false;
        // The double tap first; once it brought no row to answer (it wraps to the top when
        // nothing is unread below), the drags. A row that opens a list, which it stops on
        // too, is passed with the next double tap.
        if (jumped && !jumped_to_list_row)
            jumps = false;
        jumped = jumps && on_list([&] { return jump_to_unread(run, device, shown); });
        jumped_to_list_row = jumped && jump_reached_list_row();
        if (!jumped && !on_list([&] { return next_screen(run, device, shown); }))
            return false;
        ++screens_down;
        return true;
    }

    void answer_all()
    {
        // WeChat counts the unread messages of the chats that are not muted: nothing to do
        // when it says none. When it cannot be read, the whole list is looked through.
        total = on_list([&] { return read_unread_total(run, device); });
        if (total && total->exact && total->at_least == 0)
            return;
        rows_laid_out();
        shown = on_list([&] { return visible_chats(run, device); });
        for (bool first_screen = true;; first_screen = false) {
            const auto rows = on_list([&] { return unread_rows(run, device); });
            note_list_rows(rows);
            if (first_screen && as_last_time(rows))
                return;
            const UnreadRow* row = pick(rows);
            if (run.clock.steady_now() - started >= limits.pass_time) {
                say_left(run, rows, tries, skipped, total, accounted);
                break;
            }
            if (row) {
                jumped = false;
                if (!answer(*row))
                    break;
            } else if (!further()) {
                break;
            }
        }
        remember_list_rows();
        if (screens_down > 0)
            on_list([&] {
                back_to_top(run, device);
                return 0;
            });
        say_badges_missing();
    }

    // Only the rows that open lists hold the total, with the counts they held at the end of
    // the last whole pass, and no chat on the first screen has a badge.
    bool as_last_time(const std::vector<UnreadRow>& rows) const
    {
        const auto& before = run.carry.list_rows_unread;
        return total && total->exact && before && *before == total->at_least
            && std::none_of(rows.begin(), rows.end(), [](const UnreadRow& row) { return !row.list_row; });
    }

    // What the rows that open lists hold, once the pass has accounted for the whole total.
    void remember_list_rows()
    {
        std::optional<std::int64_t>& remembered = run.carry.list_rows_unread;
        remembered.reset();
        if (!total || !total->exact || accounted < total->at_least)
            return;
        remembered = list_rows_unread;
    }

    // WeChat counts unread messages of chats, and the whole list showed not one badge: its id has
    // moved with an update (a badge has no text to recognise an heir by), and every
    // customer waits until the operator mends it. Said once an hour.
    void say_badges_missing()
    {
        // Rows that open lists are in the total with their counts (`accounted`).
        if (!total || !total->exact || total->at_least <= accounted || !tries.empty())
            return;
        std::optional<Clock::SteadyTime>& said = run.carry.badges_missing_said;
        const Clock::SteadyTime now = run.clock.steady_now();
        if (said && now - *said < std::chrono::hours(1))
            return;
        said = now;
        run.sink.update_important_view("微信界面可能已更新：" + run.wechat.unread_badge.name
            + " 找不到，请运行 tolvane-cli device check 并按提示修改 config/wechat_ids.ini（微信显示有 "
            + std::to_string(total->at_least - accounted) + " 条未读消息，对话列表中却没有未读标记）");
    }
};

} // namespace

std::optional<UnreadCount> parse_unread_count(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && value < 1'000'000)
        value = value * 10 + (text[digits++] - '0');
    if (digits == text.size() && digits > 0)
        return UnreadCount { static_cast<int>(value), true };
    if (digits > 0 && text.substr(digits) == "+")
        return UnreadCount { static_cast<int>(value), false };
    // A mark in place of a number ("…" above 99): at least one.
    return UnreadCount { 1, false };
}

std::optional<UnreadCount> parse_chats_title(std::string_view title)
{
    constexpr std::string_view name = "微信";
    if (!title.starts_with(name))
        return std::nullopt;
    std::string_view rest = title.substr(name.size());
    if (rest.empty())
        return UnreadCount { 0, true };
    // Full-width brackets as well as ASCII ones.
    for (std::string_view open : { "(", "（" }) {
        for (std::string_view close : { ")", "）" }) {
            if (rest.starts_with(open) && rest.ends_with(close) && rest.size() > open.size() + close.size()) {
                const auto count
                    = parse_unread_count(rest.substr(open.size(), rest.size() - open.size() - close.size()));
                if (count && (count->exact || count->at_least > 1))
                    return count;
            }
        }
    }
    return std::nullopt;
}

void auto_response(RunContext& run, Device& device)
{
    answer_unread_chats(run, device, AutoReplyLimits {});
}

void answer_unread_chats(RunContext& run, Device& device, const AutoReplyLimits& limits)
{
    back_to_index(run, device);
    tap(device, run.wechat.chats_tab);
    UnreadChatsPass pass { run, device, limits, run.clock.steady_now() };
    try {
        pass.answer_all();
    } catch (const PassOver&) {
    }
}

} // namespace tolvane
