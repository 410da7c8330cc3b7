#pragma once
// Putting a reply into the chat that is open on the device. Each stops at the first step
// whose element does not show and passes the failure on, leaving the screen as it is; the
// one line they write is the file reply's "未找到要发送的文件：{name}". Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

#include <string>

namespace tolvane {

// Taps the input field, types the text into the cleared field and taps Send.
void send_message(RunContext& run, Device& device, const std::string& send_text);

// An album reply ("$$" anywhere) sends the album's first picture; a file reply ("##")
// sends the file named after the last "##", picked through Android's document picker by
// its exact name (never another file); a reply with neither marker, or with an empty file
// name, sends nothing. Writes "发送文件: {name}" to standard output. When the picker lists
// no file of that name within the implicit wait: the event FileNotFound of the chat (the
// line "未找到要发送的文件：{name}"), Back to the chat. True when something was sent.
bool send_attachment(RunContext& run, Device& device, const std::string& response_text, const std::string& chat);

} // namespace tolvane
