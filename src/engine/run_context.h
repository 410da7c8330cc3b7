#pragma once
// What the automation operations of a run share: where their messages go, the clock of
// every pause, the device screen's size and the reply workbook. Built by the Worker for
// its task thread; tests build their own.
#include "engine/message_sink.h"
#include "platform/clock.h"

#include <filesystem>

namespace tolvane {

struct RunContext {
    MessageSink& sink;
    Clock& clock;
    int screen_width = 0;
    int screen_height = 0;
    std::filesystem::path workbook = u8"config/自动回复配置.xlsx";
};

// WeChat's package and the form of its element ids.
inline constexpr const char* wechat_package = "com.tencent.mm";
inline std::string wechat_id(const char* name)
{
    return std::string("com.tencent.mm:id/") + name;
}

} // namespace tolvane
