// The room service core: greeting, lobby, rooms and relay, driven by connection events and a clock.
#pragma once

#include "base/log.h"
#include "service/protocol.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace service
{

/// A connection's id, chosen by the transport; never reused within one service's life. 0 is none.
using PeerId = std::uint64_t;

/// Where the core's output goes: ENet in arena-server, queues in the loopback network. The core calls it
/// only from inside its own entry points, never from another thread.
class Transport
{
public:
    virtual ~Transport() = default;

    /// Queues `bytes` for one peer on `channel`; `reliable` false may drop, never reorder. The bytes are
    /// borrowed for the call only.
    virtual void send(PeerId peer, std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes) = 0;
    /// The same bytes for several peers; a transport that can share one buffer overrides this.
    virtual void send_many(std::span<const PeerId> peers, std::uint8_t channel, bool reliable,
                           std::span<const std::uint8_t> bytes)
    {
        for (PeerId p : peers)
            send(p, channel, reliable, bytes);
    }
    /// Ends a connection once what was queued to it has gone out. The core has already forgotten the peer
    /// and ignores anything that still arrives from it, including its disconnect.
    virtual void close(PeerId peer, Cause cause) = 0;
};

/// The service's limits; every one is an option of arena-server.
struct ServiceDef
{
    /// ENet walks every slot of this size on each pass of its host, so a high limit costs CPU on every wake-up.
    std::size_t max_connections = 1000;
    std::size_t max_members_per_room = 64; ///< Cap on top of every room's own capacity (also for capacity 0).
    std::size_t max_message_bytes = 16 * 1024;
    std::size_t max_room_name = 64;    ///< Bytes.
    std::size_t max_game_version = 32; ///< Bytes.
    std::uint32_t max_messages_per_second = 2000; ///< Per peer; one more closes the connection.
    double room_list_interval = 0.25; ///< Seconds between two room-list updates to a lobby (changes coalesce).
    double status_interval = 60;      ///< Seconds between two status log lines.
    std::size_t max_listed_rooms = 1000; ///< A room list names at most this many rooms (by name order).
};

/// Counts for the status line and for tests.
struct ServiceStats
{
    std::size_t peers = 0;
    std::size_t rooms = 0;
    std::size_t members = 0;
    std::uint64_t messages_in = 0;  ///< Since start.
    std::uint64_t messages_out = 0; ///< Deliveries since start (one per receiver).
};

/// Single-threaded; every call runs to completion and sends through the transport before returning.
/// Keeps no transport types, so one instance can serve ENet, the loopback network or, later, one shard.
class RoomService
{
public:
    /// `transport` and `log` must outlive the service.
    RoomService(const ServiceDef& def, Transport& transport, base::Log& log);
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    /// A new connection; it must greet first. Over the connection limit it is closed with server_full.
    void connect(PeerId peer, std::string_view address);
    /// One message from a peer. Bad bytes, a message over a limit or out of protocol close that peer only.
    void receive(PeerId peer, std::uint8_t channel, std::span<const std::uint8_t> bytes);
    /// The connection ended (the peer left or timed out); the peer leaves its room. Unknown peers are ignored.
    void disconnect(PeerId peer, Cause cause = Cause::left);
    /// Advances the service clock (seconds, any origin, never backwards): sends due room-list updates, writes
    /// the status line, and measures message rates against it.
    void tick(double now_seconds);
    /// Closes every connection with `cause` (e.g. shutting_down).
    void close_all(Cause cause);

    [[nodiscard]] ServiceStats stats() const;
    [[nodiscard]] const ServiceDef& def() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace service
