#pragma once
// The line format of every worker message: "{timestamp} [线程-{thread id}] {message}",
// the timestamp "%Y-%m-%d %H:%M:%S" in local time, the thread id in decimal.
#include "engine/message_sink.h"
#include "platform/clock.h"

#include <cstdint>
#include <string>

namespace tolvane {

// The message part: a text unchanged, a number in decimal, a record in record text form.
std::string message_text(const Message& message);

std::string make_line(Clock::WallTime time, std::uint64_t thread_id, const Message& message);

// "[线程-{thread id}]", the tag of a line.
std::string thread_tag(std::uint64_t thread_id);

} // namespace tolvane
