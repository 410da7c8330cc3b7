#pragma once
// Putting a reply into the chat that is open on the device. Neither operation writes a
// log line; each stops at the first step whose element does not show and passes the
// failure on, leaving the screen as it is. Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

#include <string>

namespace tolvane {

// Taps the input field, types the text into the cleared field and taps Send.
void send_message(RunContext& run, Device& device, const std::string& send_text);

// An album reply ("$$" anywhere) sends the album's first picture; a file reply ("##")
// sends the file named after the last "##", picked through Android's document picker;
// a reply with neither marker sends nothing. Writes "发送文件: {name}" to standard output.
void send_attachment(RunContext& run, Device& device, const std::string& response_text);

} // namespace tolvane
