// Label words for kinds, causes and limits. They are part of what dashboards and alerts match on: never rename one.
#include "metric_labels.h"

namespace service::detail
{

// Turns message kinds, causes and limits into the label words of the metrics. The functions keep
// no state and are plain switches; ServiceFigures calls them when it creates a series, not on each
// update. A value outside a switch still gets a label: a kind or a limit falls back to one shared
// word, a cause to a word holding its number.
std::string_view kind_label(MessageKind kind)
{
    switch (kind)
    {
    case MessageKind::control: return "control";
    case MessageKind::event: return "event";
    case MessageKind::stream: return "stream";
    case MessageKind::rejected: return "rejected";
    }
    return "unknown";
}

std::string cause_label(Cause cause)
{
    switch (cause)
    {
    case Cause::none: return "none";
    case Cause::left: return "left";
    case Cause::timeout: return "timeout";
    case Cause::wrong_protocol: return "wrong_protocol";
    case Cause::bad_game_version: return "bad_game_version";
    case Cause::greeting_expected: return "greeting_expected";
    case Cause::malformed: return "malformed";
    case Cause::too_large: return "too_large";
    case Cause::out_of_order: return "out_of_order";
    case Cause::rate_limited: return "rate_limited";
    case Cause::server_full: return "server_full";
    case Cause::room_full: return "room_full";
    case Cause::bad_room_name: return "bad_room_name";
    case Cause::shutting_down: return "shutting_down";
    case Cause::greeting_late: return "greeting_late";
    case Cause::slow_reader: return "slow_reader";
    case Cause::replaced: return "replaced";
    case Cause::cannot_resume: return "cannot_resume";
    case Cause::address_full: return "address_full";
    }
    // Cause 200, if it has no name above, becomes "cause_200", so two unnamed causes keep separate
    // series. The cast is needed because std::to_string takes no scoped enum.
    return "cause_" + std::to_string(unsigned(cause));
}

std::string_view limit_label(Limit limit)
{
    switch (limit)
    {
    case Limit::connect_rate: return "connect_rate";
    case Limit::half_open: return "half_open";
    case Limit::handshake_late: return "handshake_late";
    case Limit::greeting_late: return "greeting_late";
    case Limit::server_full: return "server_full";
    case Limit::rate_limited: return "rate_limited";
    case Limit::too_large: return "too_large";
    case Limit::malformed: return "malformed";
    case Limit::slow_reader: return "slow_reader";
    case Limit::address_full: return "address_full";
    }
    // Limits without a case here share this word, and the same labels give the same series, so
    // their counts would add up in one counter.
    return "unknown";
}

} // namespace service::detail
