#include "engine/screen_actions.h"

namespace tolvane {

void tap(Device& device, const ScreenElement& element)
{
    if (element.form == QueryForm::selector)
        device.tap(element.selector());
    else
        device.tap(element.query());
}

void tap_nth(Device& device, const ScreenElement& element, int index)
{
    device.tap_nth(element.selector(), index);
}

Element find_one(Device& device, const ScreenElement& element)
{
    return device.find_one(element.query());
}

std::vector<Element> find_all(Device& device, const ScreenElement& element)
{
    if (element.form == QueryForm::selector)
        return device.find_all(element.selector());
    return device.find_all(element.query());
}

bool is_present(Device& device, const ScreenElement& element)
{
    return device.is_present(element.selector());
}

int count(Device& device, const ScreenElement& element)
{
    return device.count(element.selector());
}

ElementInfo element_info(Device& device, const ScreenElement& element)
{
    return device.element_info(element.selector());
}

void wait_absent(Device& device, const ScreenElement& element)
{
    device.wait_absent(element.selector());
}

void set_text(Device& device, const ScreenElement& field, const std::string& text)
{
    device.set_text(field.query(), text);
}

} // namespace tolvane
