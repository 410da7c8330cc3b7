#pragma once
// Movements inside WeChat shared by the service loop and the passes. Task thread only.
#include "device/device.h"
#include "engine/run_context.h"

#include <chrono>
#include <string>

namespace tolvane {

// Brings the app to the front: at once when it is in front already ("微信已经在运行..."),
// otherwise starts it and pauses 10 s ("微信已启动.."). Failures reach the caller.
void open_wechat(RunContext& run, Device& device, const std::string& package);

// How back_to_index escalates when the home screen never shows (an unknown pop-up,
// WeChat crashed, another app in front).
struct BackToIndexLimits {
    int walks_before_back = 20; // walks without the marker before Back
    std::chrono::seconds restart_after { 120 }; // then WeChat is started once
    std::chrono::seconds give_up_after { 300 }; // then the run ends
    std::chrono::milliseconds pause_when_lost { 1000 }; // between walks once Back was pressed
    // A device that the adb server keeps calling gone this long ends the walk (and the run,
    // which then starts again through the connection's recovery).
    std::chrono::seconds device_gone_after { 60 };
};

// Returns once WeChat's home marker (id icon_tv with text "我") is seen, walking over the
// return controls and tapping each present, clickable one, and closing a pop-up that
// stands in front after a walk that did not reach home. Device failures are swallowed.
// Escalation: after every 20 walks that read the screen without the marker, Back (never on
// a screen that could not be read); after 2 minutes, WeChat is started once; after 5
// minutes it throws DeviceError naming the app in front, which ends the run. Each
// escalation step writes one log line. Once lost (or unreadable), walks are spaced out and
// the device's upkeep runs between them (a lost automation server comes back), and a
// device that stays gone (DeviceGone) for a minute is not waited for: that failure reaches
// the caller.
void back_to_index(RunContext& run, Device& device, const BackToIndexLimits& limits = {});

// Closes the first dialog of the vocabulary's pop-up table that stands in front (WeChat's
// update prompt, the system's not-responding window, ...) and logs "关闭弹窗：{name}". A
// dialog is known by its window (smaller than the screen, drawn by the dialog's package)
// as well as its sign, never by a text alone that a chat row can show too.
// True when one was closed. Device failures are swallowed: a dialog left open is found
// again at the next call.
bool close_popup(RunContext& run, Device& device);

// One upward swipe along the vertical centre line, from 90 % to 10 % of the height.
void move_screen(RunContext& run, Device& device);

// Moves a list up by half a screen, slowly enough that it does not fling on (a fast swipe
// flings some rows past unseen), then pauses 1 s for it to settle: the rows of the screen
// before and after overlap, so none is skipped.
void scroll_list(RunContext& run, Device& device);
// A fast swipe down by most of a screen, then a pause of 1 s: towards the list's top.
void scroll_list_back(RunContext& run, Device& device);

} // namespace tolvane
