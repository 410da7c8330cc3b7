#pragma once
// Where the automation's messages go. The Worker is the sink of a run; the passes, the
// navigation and the emulator start-up receive it as an argument. Callable from any thread
// (a run's is the worker's); each line is made and written whole.
#include "engine/run_events.h"
#include "formats/record_text.h"

#include <cstdint>
#include <string>
#include <variant>

namespace tolvane {

// What a log line carries: a text, a whole number (the loop's step numbers) or a record.
using Message = std::variant<std::string, std::int64_t, Record>;

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Log line: "{timestamp} [线程-{id}] {message}" to standard output and the run log.
    virtual void update_view(const Message& message) = 0;
    // Pane line: as a log line, and also to the window's run pane.
    virtual void update_important_view(const Message& message) = 0;
    // A diagnostic to standard output only, written as it is (no timestamp), one line.
    virtual void print(const std::string& text) = 0;
    // What happened (run_events.h): its line, as a log or a pane line. The run's sink also
    // stores the event for the run summary; this default only writes the line.
    virtual void report(const RunEvent& event);
};

} // namespace tolvane
