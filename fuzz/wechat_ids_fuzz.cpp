// The operator's wechat_ids.ini as a Start reads it (from its file, within the file's
// size limit) and applies it to the table of WeChat's screens, on any bytes: never a
// failure, at most 51 lines, and every line one line of valid UTF-8 without a control
// character (the lines go to the console, the run pane and the run log as they are).
#include "engine/wechat_ids.h"
#include "formats/utf8.h"
#include "scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = fuzz::scratch_folder() / "wechat_ids.ini";
    fuzz::put(path, std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> said;
    const tolvane::WeChatScreens screens
        = tolvane::load_operator_wechat_ids([&](const std::string& line) { said.push_back(line); }, path);
    if (said.size() > 51)
        std::abort();
    for (const std::string& line : said) {
        if (!tolvane::is_valid_utf8(line))
            std::abort();
        for (const char c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
        }
    }
    for (const tolvane::ScreenElement* element : tolvane::screen_elements(screens))
        (void)element->query();
    return 0;
}
