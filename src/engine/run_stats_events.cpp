// What each run event counts in the run summary: the one place that says it.
#include "engine/run_stats.h"

namespace tolvane {

Counter sent_counter(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::album:
        return Counter::album_reply;
    case ReplyKind::file:
        return Counter::file_reply;
    case ReplyKind::text:
        break;
    }
    return Counter::text_reply;
}

namespace {

struct Counting {
    RunStats& stats;
    const std::string& day;
    int hour;

    void add(Counter counter) { stats.count(day, hour, counter); }
    void failed_reply(const std::string& chat)
    {
        add(Counter::failed_reply);
        stats.count_failed_chat(day, chat);
    }

    void operator()(const events::ReplyLookedUp&) { }
    void operator()(const events::ReplySent& e) { add(sent_counter(e.kind)); }
    void operator()(const events::ReplyFailed& e) { failed_reply(e.chat); }
    void operator()(const events::FileNotFound& e) { failed_reply(e.chat); }
    void operator()(const events::FileNameMissing& e) { failed_reply(e.chat); }
    void operator()(const events::NoText&) { add(Counter::skipped_reply); }
    void operator()(const events::NoRule& e)
    {
        add(Counter::unmatched);
        if (!e.message.empty())
            stats.count_unanswered(day, e.message, e.chat);
    }
    void operator()(const events::RequestAccepted&) { add(Counter::accepted); }
    void operator()(const events::RequestsFailed&) { add(Counter::friend_failure); }
    void operator()(const events::Liked&) { add(Counter::like); }
    void operator()(const events::LikeFailed&) { add(Counter::like_failure); }
    void operator()(const events::PopupClosed&) { add(Counter::popup_closed); }
    void operator()(const events::RunEnded&) { add(Counter::run_error); }
    void operator()(const events::RestartScheduled&) { add(Counter::restart); }
    void operator()(const events::RestartsExhausted&) { }
    void operator()(const events::IdHealed&) { add(Counter::id_healed); }
    void operator()(const events::ReplyRetried&) { add(Counter::retried_reply); }
    void operator()(const events::ReplyRecovered&) { add(Counter::recovered_reply); }
    // Its chat is among the failed ones since the first failure.
    void operator()(const events::ReplyGivenUp&) { add(Counter::given_up_reply); }
};

} // namespace

void RunStats::add_event(const StoredEvent& event)
{
    std::visit(Counting { *this, event.day, event.hour }, event.event);
}

} // namespace tolvane
