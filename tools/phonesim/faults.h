#pragma once
// The switches of the simulated phone: faults that make it misbehave as a real device or a
// real WeChat does now and then, and choices between behaviours real devices differ in.
// Set through the control channel (README.md lists them); part of the phone's state.
#include <map>
#include <set>
#include <string>

namespace phonesim {

struct Faults {
    // Connections to refuse before the device answers (a device still booting).
    int refuse_connections = 0;
    // The next stream that sends data drops the whole transport half-way through.
    bool drop_transport = false;
    // Milliseconds (on the phone's clock) added before every shell command and HTTP answer.
    int delay_ms = 0;
    // Full resource ids ("com.tencent.mm:id/o_u") that no longer show, as after an update.
    std::set<std::string> hidden_ids;
    // Full resource ids that show under another full id, as after an update that renamed them.
    std::map<std::string, std::string> renamed_ids;
    // Texts and content descriptions that show reworded, as after an update or in another
    // language ("接受" → "Accept"): whole values, on every screen.
    std::map<std::string, std::string> renamed_texts;
    // A window in front of WeChat: "" none, "update" (WeChat's new-version dialog), "anr"
    // (the system's "not responding" window).
    std::string popup;
    // The next N looks of the automation server time out waiting for the root node.
    int source_timeouts = 0;
    // The next N "uiautomator dump" runs are killed part-way.
    int killed_dumps = 0;
    // The next N "uiautomator dump" runs find a screen that never settles.
    int idle_errors = 0;
    // Chat text hidden from automation, as recent WeChat versions do.
    bool hide_text = false;
    // The next N sends of a message (发送 of a text, the album's or the file's) are lost:
    // the tap takes the draft or the pick, and nothing shows in the chat.
    int drop_send = 0;
    // The document picker's view: "list" or "grid".
    std::string picker_view = "list";
    // When the picker searches: "android" (on Enter up to Android 8.1, 750 ms after the
    // last keystroke from Android 9) or "as_typed" (at every keystroke: no Android does
    // that; kept for tests that still wait for a client's fix).
    std::string picker_search = "android";
    // After "完成" on a friend request: "list" (back to the requests) or "contact" (the new
    // contact's page).
    std::string after_accept = "list";

    bool operator==(const Faults&) const = default;
    // Whether a look finds the same with these switches as with the others' (counting a
    // one-shot fault down changes nothing on the screen).
    bool same_screen(const Faults& o) const
    {
        return hidden_ids == o.hidden_ids && renamed_ids == o.renamed_ids && renamed_texts == o.renamed_texts
            && popup == o.popup && hide_text == o.hide_text && picker_view == o.picker_view
            && picker_search == o.picker_search;
    }
};

} // namespace phonesim
