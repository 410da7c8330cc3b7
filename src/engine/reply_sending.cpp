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

// Leaves the document picker (its search first) and WeChat's file screens with Back until
// the chat shows again. Back is never pressed once the chat shows: it would leave the chat.
void back_to_chat(RunContext& run, Device& device)
{
    for (int presses = 0; presses < 6; ++presses) {
        device.press_back();
        run.clock.sleep_for(1s);
        if (is_present(device, run.wechat.input_field))
            return;
    }
    throw DeviceError("无法从文件选择器返回聊天");
}

bool send_file(RunContext& run, Device& device, const std::string& chat, const std::string& name)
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
    // Up to Android 8.1 the picker searches only when the query is submitted; later ones
    // search by themselves after a pause, and Enter only starts that at once.
    device.press_key(keycode_enter);
    // The entry named exactly so, in list and grid view alike: until the results show, the
    // picker lists its recent files, and the first of those is any file.
    ScreenElement entry = wechat.picker_file_title;
    entry.text = name;
    try {
        tap(device, entry);
    } catch (const ElementNotFound&) {
        run.sink.report(events::FileNotFound { chat, name });
        back_to_chat(run, device);
        return false;
    }
    run.clock.sleep_for(1s);
    tap(device, wechat.confirm_send);
    return true;
}

} // namespace

void send_message(RunContext& run, Device& device, const std::string& send_text)
{
    tap(device, run.wechat.input_field);
    device.type_text(send_text);
    tap(device, run.wechat.send_button);
}

bool send_attachment(RunContext& run, Device& device, const std::string& response_text, const std::string& chat)
{
    switch (reply_kind(response_text)) {
    case ReplyKind::album:
        send_album_picture(run, device);
        return true;
    case ReplyKind::file: {
        const std::string name(reply_file_name(response_text));
        if (name.empty())
            return false;
        return send_file(run, device, chat, name);
    }
    case ReplyKind::text:
        return false;
    }
    return false;
}

} // namespace tolvane
