// The readers of what the device's shell commands print (uiautomator dump, wm size,
// dumpsys, monkey), the encoding of text for `input text`, and the parsing of the element
// tree those dumps hold. Each reads, or fails with a tolvane::Error.
#include "device/input_text.h"
#include "device/shell_parsers.h"
#include "device/ui_tree.h"
#include "platform/error.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    using namespace tolvane;
    (void)shell::parse_focused_package(output);
    (void)shell::monkey_started(output);
    (void)shell::parse_version_name(output);
    (void)parse_bounds(output);
    try {
        (void)shell::parse_wm_size(output);
    } catch (const Error&) {
    }
    try {
        (void)plain_input_steps(output);
    } catch (const Error&) {
    }
    try {
        (void)unicode_input_pieces(output, 64);
    } catch (const Error&) {
    }
    try {
        const UiTree tree = UiTree::parse(shell::extract_hierarchy(output));
        (void)tree;
    } catch (const Error&) {
    }
    return 0;
}
