#pragma once
// How long things take on the simulated phone, whether swipes fling, and whether the chat
// list looks like a real account's: the only things a profile chooses. "real" follows what real devices were measured
// or read to do (each figure says where it comes from); "fast" answers at once and scrolls exactly a swipe's distance,
// for tests that run on a test clock. Every duration passes on the phone's clock, so a sped-up clock shortens them all
// alike.
#include <optional>
#include <string>

namespace phonesim {

struct Profile {
    std::string name = "fast";
    // A change of screen animates this long; a look meanwhile shows the screen before it
    // (first half) or the new one with its lists not laid out yet (second half). Android's
    // default activity and dialog transitions last about 300 ms.
    double animation_seconds = 0;
    // Swipes keep scrolling after the finger lifts, as Android's OverScroller does.
    bool fling = false;
    // A Java command-line tool (input, am, pm, monkey, wm, settings, ime, uiautomator)
    // starts a virtual machine first: `adb shell input tap` takes 0.2-0.6 s.
    double java_tool_seconds = 0;
    // Native tools (getprop, dumpsys, ls, cat, ...): a few milliseconds.
    double native_tool_seconds = 0;
    // `uiautomator dump` waits for 1 s without accessibility events, at most 10 s
    // (DumpCommand's waitForIdle(1000, 10000)), then walks the tree; the stock dump takes
    // about 1-2 s in all.
    double dump_quiet_seconds = 0;
    double dump_walk_seconds = 0;
    // The automation server waits for 0.5 s of quiet (UiDevice's idle time), at most the
    // session's waitForIdleTimeout, before each look.
    double server_quiet_seconds = 0;
    // A page source or a find over the whole tree: 212 ms were measured for a 55 KB page.
    double source_base_seconds = 0;
    double source_seconds_per_kb = 0;
    // A click, key or typed text inside the running server: 5-100 ms.
    double server_action_seconds = 0;
    // The server retries the root node for a fixed 10 s on a busy screen, whatever the
    // session's waitForIdleTimeout says; false: it waits what the session says.
    bool fixed_root_timeout = false;
    // The chat list holds, besides whatever else is on the phone, what a real account's
    // does: three pinned chats on top, "订阅号消息" with a red dot and "折叠的群聊" with a
    // count of 2, both rows that open lists.
    bool real_account = false;
};

Profile fast_profile();
Profile real_profile();
// "fast" or "real"; nothing for another name.
std::optional<Profile> profile_named(const std::string& name);

} // namespace phonesim
