#include "engine/reply_sending.h"

#include "engine/reply_table.h"

namespace tolvane {

namespace {
XPath by_text(const std::string& text)
{
    return XPath("//*[@text=\"" + text + "\"]");
}

XPath by_id(const std::string& id)
{
    return XPath("//*[@resource-id=\"" + id + "\"]");
}

const XPath more_button("//*[@content-desc=\"更多功能按钮，已折叠\"]");
} // namespace

void send_message(Device& device, const std::string& send_text)
{
    device.tap(Selector::id(wechat_id("o4q")));
    device.type_text(send_text);
    device.tap(Selector::id(wechat_id("bql")));
}

void send_attachment(RunContext& run, Device& device, const std::string& response_text)
{
    switch (reply_kind(response_text)) {
    case ReplyKind::album:
        device.tap(more_button);
        run.clock.sleep_seconds(1);
        device.tap(by_text("相册"));
        device.tap(by_id(wechat_id("jdh")));
        device.tap(by_id(wechat_id("kaq")));
        return;
    case ReplyKind::file: {
        device.tap(more_button);
        run.clock.sleep_seconds(1);
        const double w = run.screen_width;
        const double h = run.screen_height;
        device.swipe(0.95 * w, 0.9 * h, 0.05 * w, 0.9 * h, std::chrono::milliseconds(500));
        device.tap(by_text("文件"));
        device.tap(by_text("手机文件"));
        device.tap(by_text("选取"));
        const std::string name(reply_file_name(response_text));
        run.sink.print("发送文件: " + name);
        device.tap(XPath("//*[@content-desc=\"搜索\"]"));
        // The hint ends in the one-character ellipsis, not in three full stops.
        device.set_text(XPath("//*[@text=\"搜索…\"]"), name);
        device.tap(by_id("com.android.documentsui:id/thumbnail"));
        run.clock.sleep_seconds(1);
        device.tap(by_text("发送"));
        return;
    }
    case ReplyKind::text:
        return;
    }
}

} // namespace tolvane
