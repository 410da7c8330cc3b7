#pragma once
// The device handle's operations on the elements of WeChat's vocabulary, each asked for in
// the element's own query form (wechat_screens.h). Waiting and failures as in
// device/device.h. Task thread only.
#include "device/device.h"
#include "engine/wechat_screens.h"

#include <string>
#include <vector>

namespace tolvane {

// Taps the first match. Waits.
void tap(Device& device, const ScreenElement& element);
// Taps the match at index (from 0). Waits for that match.
void tap_nth(Device& device, const ScreenElement& element, int index);
// The first match. Waits.
Element find_one(Device& device, const ScreenElement& element);
// The matches now, in tree order. Never waits.
std::vector<Element> find_all(Device& device, const ScreenElement& element);
// Never wait.
bool is_present(Device& device, const ScreenElement& element);
int count(Device& device, const ScreenElement& element);
ElementInfo element_info(Device& device, const ScreenElement& element);
// Returns once nothing matches, or when the implicit wait has run out.
void wait_absent(Device& device, const ScreenElement& element);
// Makes the input field hold exactly the text. Waits for the field.
void set_text(Device& device, const ScreenElement& field, const std::string& text);

} // namespace tolvane
