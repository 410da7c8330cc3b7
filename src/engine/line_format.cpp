#include "engine/line_format.h"

namespace tolvane {

std::string message_text(const Message& message)
{
    struct Writer {
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(std::int64_t number) const { return std::to_string(number); }
        std::string operator()(const Record& record) const { return to_record_text(record); }
    };
    return std::visit(Writer {}, message);
}

std::string thread_tag(std::uint64_t thread_id)
{
    return "[线程-" + std::to_string(thread_id) + "]";
}

std::string make_line(Clock::WallTime time, std::uint64_t thread_id, const Message& message)
{
    return format_timestamp(time) + " " + thread_tag(thread_id) + " " + message_text(message);
}

} // namespace tolvane
