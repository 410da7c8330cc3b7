#pragma once
// The three passes of the service loop. Each starts on WeChat's home screen and may leave
// WeChat on any screen (the loop returns it home). Task thread only.
#include "device/device.h"
#include "engine/navigation.h"
#include "engine/run_context.h"

namespace tolvane {

// Answers every unread chat: opens it, reads its newest message, looks it up in the reply
// workbook and sends the reply. Returns normally when a chat step fails (most often: no
// unread badge left within the implicit wait); a failure of its two opening steps (home
// screen, chats tab) reaches the caller.
void auto_response(RunContext& run, Device& device);

// Accepts every pending friend request, screen by screen. A missing Contacts tab reaches
// the caller; every later failure ends the pass with "没有新的好友申请".
void pass_friends(RunContext& run, Device& device);

// Likes the posts of the Moments feed's first screen up to the first one liked already.
void send_hearts(RunContext& run, Device& device);

} // namespace tolvane
