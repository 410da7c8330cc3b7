#pragma once
// Putting a reply into the chat that is open on the device, and reading that chat. The
// sending operations stop at the first step whose element does not show and pass the
// failure on, leaving the screen as it is; the one line they write is the file reply's
// "未找到要发送的文件：{name}". A reply counts as sent only once the chat shows it as our
// newest message. Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// What a message of the chat is, as far as replying cares.
enum class MessageKind { text, picture, file, other };

// One message of the open chat as the screen shows it.
struct ChatMessage {
    bool mine = false; // sent by this account; else by the other side
    MessageKind kind = MessageKind::other;
    std::string text; // a text message's words, a file's name; empty for the rest

    bool operator==(const ChatMessage&) const = default;
    // Text that can be looked up: a text message's words. A picture, a voice message, a
    // sticker or a file has none, nor a text that WeChat hides from automation.
    bool has_text() const { return kind == MessageKind::text && !text.empty(); }
};

// The messages on the screen now, oldest first (one look). Whose each message is comes
// from the side its avatar shows on; when no avatar shows (WeChat renamed it), the
// senders are unknown and every message is taken for the other side's.
struct ChatView {
    std::vector<ChatMessage> messages;
    bool sides_known = true;

    // The index of the newest message from the other side; nothing when none shows.
    std::optional<std::size_t> newest_from_other_side() const;
};
ChatView read_chat(RunContext& run, Device& device);

// The customer's message a reply answers, with the number of messages that followed it
// when it was read: the reply must show after both.
struct Answering {
    ChatMessage message;
    std::size_t followed_by = 0;
};

// Taps the input field, types the text into the cleared field and checks that the field
// holds exactly the text, tapping, clearing and typing again up to twice; taps Send and
// waits (up to the implicit wait) for the chat to show the text as our newest message
// after the one answered. Throws DeviceError with the reason otherwise.
void send_message(RunContext& run, Device& device, const std::string& send_text, const Answering& answering);

// An album reply ("$$" anywhere) sends the album's first picture; a file reply ("##")
// sends the file named after the last "##", picked through Android's document picker by
// its exact name (never another file); a reply with neither marker, or with an empty file
// name, sends nothing. Writes "发送文件: {name}" to standard output. When the picker lists
// no file of that name within the implicit wait: the event FileNotFound of the chat (the
// line "未找到要发送的文件：{name}"), Back to the chat. Once sent, waits for the chat to show
// a picture, or a file of that name, as our message after the one answered (as
// send_message). True when something was sent.
bool send_attachment(RunContext& run, Device& device, const std::string& response_text, const std::string& chat,
    const Answering& answering);

} // namespace tolvane
