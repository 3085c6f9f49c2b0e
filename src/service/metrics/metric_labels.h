// The label values of the published figures: kinds, causes and limits as short snake-case words.
#pragma once

#include "service/protocol.h"
#include "service/room_service.h"
#include "service/service_counters.h"

#include <string>
#include <string_view>

namespace service::detail
{

/// "control", "event", "stream", "rejected".
[[nodiscard]] std::string_view kind_label(MessageKind kind);
/// The cause's name ("room_full"); "cause_N" for a number this build does not know.
[[nodiscard]] std::string cause_label(Cause cause);
/// The limit's name ("connect_rate").
[[nodiscard]] std::string_view limit_label(Limit limit);

} // namespace service::detail
