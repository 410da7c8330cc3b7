#include "engine/reply_sending.h"

#include "engine/reply_table.h"
#include "engine/screen_actions.h"

#include <algorithm>

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// How often a sent reply is looked for in the chat.
constexpr auto confirm_poll = 500ms;

void send_album_picture(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    tap(device, wechat.more_button);
    run.clock.sleep_for(1s);
    tap(device, wechat.album_entry);
    tap(device, wechat.picture_mark);
    tap(device, wechat.album_send);
}

// Leaves the document picker (its search first) and WeChat's file screens with Back until
// the chat shows again. Back is never pressed once the chat shows: it would leave the chat.
void back_to_chat(RunContext& run, Device& device)
{
    for (int presses = 0; presses < 6; ++presses) {
        device.press_back();
        run.clock.sleep_for(1s);
        if (is_present(device, run.wechat.input_field))
            return;
    }
    throw DeviceError("无法从文件选择器返回聊天");
}

bool send_file(RunContext& run, Device& device, const std::string& chat, const std::string& name)
{
    const WeChatScreens& wechat = run.wechat;
    tap(device, wechat.more_button);
    run.clock.sleep_for(1s);
    // Right to left along the panel: its second page, where the file entry is.
    const double w = run.screen_width;
    const double h = run.screen_height;
    device.swipe(0.95 * w, 0.9 * h, 0.05 * w, 0.9 * h, 500ms);
    tap(device, wechat.file_entry);
    tap(device, wechat.phone_files);
    tap(device, wechat.browse_button);
    run.sink.print("发送文件: " + name);
    tap(device, wechat.picker_search);
    set_text(device, wechat.search_field, name);
    // Up to Android 8.1 the picker searches only when the query is submitted; later ones
    // search by themselves after a pause, and Enter only starts that at once.
    device.press_key(keycode_enter);
    // The entry named exactly so, in list and grid view alike: until the results show, the
    // picker lists its recent files, and the first of those is any file.
    ScreenElement entry = wechat.picker_file_title;
    entry.text = name;
    try {
        tap(device, entry);
    } catch (const ElementNotFound&) {
        run.sink.report(events::FileNotFound { chat, name });
        back_to_chat(run, device);
        return false;
    }
    run.clock.sleep_for(1s);
    tap(device, wechat.confirm_send);
    return true;
}

} // namespace

std::optional<std::size_t> ChatView::newest_from_other_side() const
{
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (!messages[i].mine)
            return i;
    }
    return std::nullopt;
}

ChatView read_chat(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    const auto avatars = find_all(device, wechat.message_avatar);
    const std::pair<MessageKind, std::vector<Element>> contents[] = {
        { MessageKind::text, find_all(device, wechat.message_text) },
        { MessageKind::picture, find_all(device, wechat.message_picture) },
        { MessageKind::file, find_all(device, wechat.message_file_name) },
    };
    struct Placed {
        Bounds where;
        ChatMessage message;
        bool filled = false;
    };
    std::vector<Placed> placed;
    ChatView view;
    if (avatars.empty()) {
        // Nothing tells the sides apart: every bubble is taken for the other side's.
        for (const auto& [kind, elements] : contents) {
            for (const Element& element : elements) {
                const bool named = kind == MessageKind::text || kind == MessageKind::file;
                placed.push_back({ element.bounds(), { false, kind, named ? element.text() : "" }, true });
            }
        }
        view.sides_known = placed.empty();
    } else {
        // Our own avatar stands at the right edge, the other side's at the left.
        int middle = run.screen_width / 2;
        if (middle <= 0) {
            int left = avatars.front().bounds().left, right = avatars.front().bounds().right;
            for (const Element& avatar : avatars) {
                left = std::min(left, avatar.bounds().left);
                right = std::max(right, avatar.bounds().right);
            }
            middle = (left + right) / 2;
        }
        for (const Element& avatar : avatars)
            placed.push_back({ avatar.bounds(), { avatar.bounds().center_x() >= middle, MessageKind::other, {} } });
        // A bubble belongs to the avatar beside it: the one its height overlaps most. A
        // message with a bubble of none of these kinds (voice, sticker) has no text.
        for (const auto& [kind, elements] : contents) {
            for (const Element& element : elements) {
                const Bounds& b = element.bounds();
                Placed* best = nullptr;
                int best_overlap = 0;
                for (Placed& p : placed) {
                    const int overlap = std::min(b.bottom, p.where.bottom) - std::max(b.top, p.where.top);
                    if (overlap > best_overlap) {
                        best = &p;
                        best_overlap = overlap;
                    }
                }
                if (!best || best->filled)
                    continue;
                best->filled = true;
                best->message.kind = kind;
                if (kind == MessageKind::text || kind == MessageKind::file)
                    best->message.text = element.text();
            }
        }
    }
    std::stable_sort(
        placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.where.top < b.where.top; });
    for (Placed& p : placed)
        view.messages.push_back(std::move(p.message));
    return view;
}

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Whether the message is the reply as the chat shows it. A text WeChat hides from
// automation reads empty, and WeChat may drop blanks at the ends of a text.
bool shows_as(const ChatMessage& shown, const ChatMessage& reply, bool sides_known)
{
    if ((sides_known && !shown.mine) || shown.kind != reply.kind)
        return false;
    if (reply.kind == MessageKind::picture || shown.text.empty())
        return true;
    return shown.text == reply.text || trimmed(shown.text) == trimmed(reply.text);
}

// Whether the chat shows the reply after the message answered and the ones that followed
// it then. The answered message is the newest one of the other side that reads the same;
// when it has scrolled away, any of the reply's kind counts.
bool reply_shown(const ChatView& view, const Answering& answering, const ChatMessage& reply)
{
    const auto& messages = view.messages;
    std::size_t from = 0;
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (!messages[i].mine && messages[i] == answering.message) {
            from = i + 1 + answering.followed_by;
            break;
        }
    }
    for (std::size_t i = from; i < messages.size(); ++i) {
        if (shows_as(messages[i], reply, view.sides_known))
            return true;
    }
    return false;
}

// Waits up to the implicit wait for the chat to show the reply.
void confirm_sent(RunContext& run, Device& device, const Answering& answering, const ChatMessage& reply)
{
    const auto deadline = run.clock.steady_now() + device.implicit_wait();
    for (;;) {
        try {
            if (reply_shown(read_chat(run, device), answering, reply))
                return;
        } catch (const DeviceGone&) {
            throw;
        } catch (const LookFailed&) {
            // The screen could not be read this time: looked at again.
        }
        if (run.clock.steady_now() >= deadline)
            throw DeviceError("发送后没有在对话中看到回复");
        run.clock.sleep_for(confirm_poll);
    }
}

// Types the text into the input field and reads it back, up to three times.
void type_checked(RunContext& run, Device& device, const std::string& text)
{
    std::string reason;
    for (int attempt = 0; attempt < 3; ++attempt) {
        tap(device, run.wechat.input_field);
        try {
            device.type_text(text);
            const std::string now = element_info(device, run.wechat.input_field).text;
            if (now == text)
                return;
            reason = "输入框中的文字与回复不符（应为“" + text + "”，实为“" + now + "”）";
        } catch (const DeviceGone&) {
            throw;
        } catch (const DeviceError& failure) {
            reason = failure.what();
        }
    }
    throw DeviceError(reason);
}

} // namespace

void send_message(RunContext& run, Device& device, const std::string& send_text, const Answering& answering)
{
    type_checked(run, device, send_text);
    tap(device, run.wechat.send_button);
    confirm_sent(run, device, answering, { true, MessageKind::text, send_text });
}

bool send_attachment(RunContext& run, Device& device, const std::string& response_text, const std::string& chat,
    const Answering& answering)
{
    switch (reply_kind(response_text)) {
    case ReplyKind::album:
        send_album_picture(run, device);
        confirm_sent(run, device, answering, { true, MessageKind::picture, {} });
        return true;
    case ReplyKind::file: {
        const std::string name(reply_file_name(response_text));
        if (name.empty() || !send_file(run, device, chat, name))
            return false;
        confirm_sent(run, device, answering, { true, MessageKind::file, name });
        return true;
    }
    case ReplyKind::text:
        return false;
    }
    return false;
}

} // namespace tolvane
