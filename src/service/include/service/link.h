// What a client-side connection to the room service looks like, over ENet or in-process.
#pragma once

#include "service/protocol.h"

#include <cstdint>

namespace service
{

/// A client connection's life: connecting, then connected, then closed for good (a new link reconnects).
enum class LinkState : std::uint8_t
{
    connecting,
    connected,
    closed,
};

/// One message received on a link: the channel it came on and its encoded bytes (a ServiceMessage).
struct LinkMessage
{
    std::uint8_t channel = control_channel;
    Bytes bytes;
};

} // namespace service
