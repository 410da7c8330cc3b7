#pragma once
// Finding a chat by its name. Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Opens the chat of that name through WeChat's search from the chat list: the search
// button, the name typed into the search field, the contact whose name is exactly that
// tapped. Returns with the chat open, its title checked. Throws DeviceError (ElementNotFound
// when no contact of that name is found, DeviceError when another chat opened).
void open_chat_by_name(RunContext& run, Device& device, const std::string& chat);

// The open chat's title names that chat: the name, or a group's name with its member
// count ("name(25)").
bool title_names(std::string_view title, std::string_view chat);
// The chat a title names: the title without a group's member count.
std::string chat_of_title(std::string_view title);

} // namespace tolvane
