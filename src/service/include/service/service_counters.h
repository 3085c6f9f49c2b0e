// What the room service counts while it runs: plain numbers owned by its one thread, read by a publisher there.
#pragma once

#include "service/protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace service
{

/// The three kinds of traffic the protocol carries, and the received messages the service never read.
enum class MessageKind : std::uint8_t
{
    control,  ///< Greeting, lobby, rooms, refusals, closes: everything but events and streams.
    event,    ///< RaiseEvent in, Event out.
    stream,   ///< SendStream in, Stream out.
    rejected, ///< Received only: over the message rate or the size limit, or bytes that do not decode.
};
inline constexpr std::size_t message_kinds = 4;

/// Counts by cause are indexed by the cause's number; every byte value has its place, so a cause added later
/// is counted without a change here.
inline constexpr std::size_t cause_kinds = 256;
static_assert(sizeof(Cause) == 1, "counts by cause have one place per byte value");

struct Traffic
{
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0; ///< Encoded message bytes, without the transport's own headers.
};

/// Relay times in fixed buckets: the time from taking a message in to having queued it for every receiver.
struct RelayTimes
{
    /// Upper bounds of the buckets in nanoseconds; one more bucket holds everything slower.
    static constexpr std::array<std::int64_t, 11> bounds_ns = {5'000,   10'000,  25'000,    50'000,    100'000,   250'000,
                                                                500'000, 1'000'000, 2'500'000, 5'000'000, 10'000'000};
    std::array<std::uint64_t, bounds_ns.size() + 1> buckets{}; ///< Not cumulative: each time counts in one.
    std::uint64_t count = 0;
    std::int64_t sum_ns = 0;

    void observe(std::int64_t ns)
    {
        std::size_t i = 0;
        while (i < bounds_ns.size() && ns > bounds_ns[i])
            ++i;
        ++buckets[i];
        ++count;
        sum_ns += ns;
    }
};

/// Totals since the service started. Only the service's thread writes them; nothing here is atomic.
struct ServiceCounters
{
    std::array<Traffic, message_kinds> received{}; ///< Messages taken from connections, by kind.
    std::array<Traffic, message_kinds> sent{};     ///< Deliveries (one per receiver), by kind; never rejected.
    std::array<std::uint64_t, cause_kinds> joins_refused{};      ///< JoinRefused and ResumeRefused, by cause.
    std::array<std::uint64_t, cause_kinds> connections_closed{}; ///< Every connection's end, by cause.
    std::uint64_t joins_redirected = 0; ///< Joins answered with a Redirect to the process that holds the room.
    /// Only with ServiceDef::time_relays: events at [0], streams at [1].
    std::array<RelayTimes, 2> relay{};
};

/// Rooms and members of one game version, for figures split by version.
struct VersionLoad
{
    std::string game_version;
    std::size_t rooms = 0;
    std::size_t members = 0; ///< Kept places included.
    std::size_t away = 0;    ///< Members whose place is kept while their connection is gone.
};

} // namespace service
