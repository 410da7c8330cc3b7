#include "engine/passes.h"
#include "engine/reply_sending.h"
#include "engine/reply_table.h"

#include <optional>

namespace tolvane {

namespace {

// The {reply} of the lookup line: the value as text, "无" when there is none.
std::string reply_for_log(const std::optional<xlsx::Cell>& reply)
{
    if (!reply || reply->type == xlsx::CellType::empty)
        return "无";
    return xlsx::to_display_text(*reply);
}

// One unread chat. Returns false when the pass is over: a step failed, or the lookup or
// the reply could not be used (each said once in the log, so a broken workbook does not
// go unnoticed for hours).
bool answer_next_chat(RunContext& run, Device& device)
{
    Element badge = device.find_one(XPath("//*[@resource-id=\"com.tencent.mm:id/o_u\"]"));
    badge.parent().parent().parent().tap();
    run.clock.sleep_seconds(2);
    auto messages = device.find_all(XPath("//*[@resource-id=\"com.tencent.mm:id/bkl\"]"));
    if (!messages.empty()) {
        run.sink.update_view("找到新消息，处理最新消息...");
        const std::string message = messages.back().text();
        std::optional<xlsx::Cell> reply;
        try {
            reply = read_response_from_excel(run.workbook, message);
        } catch (const std::exception& failure) {
            run.sink.update_view(std::string("读取自动回复配置失败：") + failure.what());
            return false;
        }
        run.sink.update_view("最新消息内容: " + message + ", 自动回复内容: " + reply_for_log(reply));
        run.clock.sleep_seconds(2);
        if (!reply || (reply->type == xlsx::CellType::text && reply->text.empty())) {
            run.sink.update_view("--未找到自动回复内容");
        } else if (reply->type != xlsx::CellType::text) {
            run.sink.update_view("自动回复内容不是文本（" + xlsx::describe(*reply) + "），请检查自动回复配置");
            return false;
        } else if (reply->text.find("##") != std::string::npos || reply->text.find("$$") != std::string::npos) {
            send_attachment(run, device, reply->text);
        } else {
            run.sink.update_view("--找到自动回复: " + reply->text);
            send_message(device, reply->text);
        }
    } else {
        run.sink.update_view("没有对话记录，等待新消息...");
    }
    run.sink.update_view("--返回对话列表...");
    device.tap(XPath("//*[@resource-id=\"com.tencent.mm:id/cob\"]/android.widget.LinearLayout[1]"));
    return true;
}

} // namespace

void auto_response(RunContext& run, Device& device)
{
    back_to_index(run, device);
    device.tap(Selector::id_and_text(wechat_id("icon_tv"), "微信"));
    try {
        while (answer_next_chat(run, device)) { }
    } catch (const std::exception&) {
        // The normal end: no unread badge left within the implicit wait, or a chat step
        // whose element did not show. The loop returns WeChat to its home screen.
    }
}

} // namespace tolvane
