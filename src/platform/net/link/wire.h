// One connection to the room service as the protocol link sees it: bytes in, bytes out, and how it ended.
#pragma once

#include "platform/base.h"
#include "base/result.h"
#include "platform/host/service_link.h"
#include "service/link.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::detail
{

/// A client connection: ENet to a real service, or an endpoint of the in-memory network. Closed for good once
/// closed; the link makes a new one for the next connect.
class Wire
{
public:
    virtual ~Wire() = default;
    /// Queues one encoded client message; false (dropped) unless the wire is connected.
    virtual bool send(std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes) = 0;
    /// What arrived since the last call, in order; valid until the next call. Moves the state on.
    virtual std::span<const service::LinkMessage> poll() = 0;
    [[nodiscard]] virtual service::LinkState state() const = 0;
    /// none while open; left after disconnect(); the service's cause or timeout otherwise.
    [[nodiscard]] virtual service::Cause close_cause() const = 0;
    /// A readable line about the close for the log and the error window; may be empty.
    [[nodiscard]] virtual std::string close_text() const = 0;
    virtual void disconnect() = 0;
};

/// Where a new wire goes.
struct WireTarget
{
    /// The link's own retry after a lost connection, which waits less for an answer.
    bool reconnect = false;
    /// The service process a redirect named; none: the link's own service.
    std::optional<ServiceAddress> address;
};

/// Opens a new wire for one connect; an Error when it cannot even start (no socket, a name that does not resolve).
using WireFactory = std::function<Result<std::unique_ptr<Wire>>(const WireTarget& target)>;

} // namespace platform::detail
