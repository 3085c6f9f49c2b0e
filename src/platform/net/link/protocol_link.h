// The NetLink that speaks the room service's protocol over any wire.
#pragma once

#include "wire.h"

#include "platform/base.h"
#include "base/log.h"
#include "platform/net_client.h"

#include <memory>

namespace platform::detail
{

/// Every connect opens a fresh wire from `factory`; `log` must outlive the link.
[[nodiscard]] std::unique_ptr<NetLink> make_protocol_link(WireFactory factory, const Log& log);

} // namespace platform::detail
