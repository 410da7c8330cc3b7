#include "engine/reply_sending.h"

#include "engine/reply_table.h"
#include "engine/screen_actions.h"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

void send_album_picture(RunContext& run, Device& device)
{
    const WeChatScreens& wechat = run.wechat;
    tap(device, wechat.more_button);
    run.clock.sleep_for(1s);
    tap(device, wechat.album_entry);
    tap(device, wechat.picture_mark);
    tap(device, wechat.album_send);
}

void send_file(RunContext& run, Device& device, const std::string& name)
{
    const WeChatScreens& wechat = run.wechat;
    tap(device, wechat.more_button);
    run.clock.sleep_for(1s);
    // Right to left along the panel: its second page, where the file entry is.
    const double w = run.screen_width;
    const double h = run.screen_height;
    device.swipe(0.95 * w, 0.9 * h, 0.05 * w, 0.9 * h, 500ms);
    tap(device, wechat.file_entry);
    tap(device, wechat.phone_files);
    tap(device, wechat.browse_button);
    run.sink.print("发送文件: " + name);
    tap(device, wechat.picker_search);
    set_text(device, wechat.search_field, name);
    tap(device, wechat.file_thumbnail);
    run.clock.sleep_for(1s);
    tap(device, wechat.confirm_send);
}

} // namespace

void send_message(RunContext& run, Device& device, const std::string& send_text)
{
    tap(device, run.wechat.input_field);
    device.type_text(send_text);
    tap(device, run.wechat.send_button);
}

void send_attachment(RunContext& run, Device& device, const std::string& response_text)
{
    switch (reply_kind(response_text)) {
    case ReplyKind::album:
        send_album_picture(run, device);
        return;
    case ReplyKind::file:
        send_file(run, device, std::string(reply_file_name(response_text)));
        return;
    case ReplyKind::text:
        return;
    }
}

} // namespace tolvane
