#pragma once
// A message sink that keeps what the automation said, for the engine's tests: the message of
// every log and pane line (a number in decimal, a record in its text form), the pane lines
// alone, the events reported (whose lines it keeps among the lines, as a run's sink writes
// them) and the diagnostics printed. Writes may come from any thread; read the vectors once
// the automation is done. Only for tests of the engine and above.
#include "engine/line_format.h"
#include "engine/message_sink.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::test {

class RecordingSink final : public MessageSink {
public:
    void update_view(const Message& message) override
    {
        std::lock_guard lock(mutex_);
        lines.push_back(message_text(message));
    }
    void update_important_view(const Message& message) override
    {
        std::lock_guard lock(mutex_);
        lines.push_back(message_text(message));
        pane.push_back(lines.back());
    }
    void print(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        printed.push_back(text);
    }
    void report(const RunEvent& event) override
    {
        {
            std::lock_guard lock(mutex_);
            events.push_back(event);
        }
        MessageSink::report(event);
    }

    // How many lines read exactly so.
    long count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines.clear();
        pane.clear();
        printed.clear();
        events.clear();
    }

    std::vector<std::string> lines;
    std::vector<std::string> pane;
    std::vector<std::string> printed;
    std::vector<RunEvent> events;

private:
    std::mutex mutex_;
};

} // namespace tolvane::test
