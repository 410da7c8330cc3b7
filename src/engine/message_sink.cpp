#include "engine/message_sink.h"

namespace tolvane {

void MessageSink::report(const RunEvent& event)
{
    const std::optional<EventLine> line = line_of(event);
    if (!line)
        return;
    if (line->pane)
        update_important_view(line->text);
    else
        update_view(line->text);
}

} // namespace tolvane
