// The room service core: greeting, lobby, rooms and relay, driven by connection events and a clock.
#pragma once

#include "base/log.h"
#include "service/directory.h"
#include "service/protocol.h"
#include "service/service_counters.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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
    double greeting_timeout = 3; ///< Seconds from connect to Hello; a silent connection is closed after it.
    /// Seconds a member whose connection timed out keeps its place (number, master role) for a Resume; 0: none.
    double reconnect_grace = 10;
    /// Bytes that may wait for one member: queued by the transport for a live connection (then it is closed
    /// with slow_reader), or kept for a held place (then the place is given up).
    std::size_t max_queued_bytes = 4 << 20;
    double limit_log_interval = 1; ///< Seconds; at most one summary line of tripped limits per interval.
    /// Measure every relay's time into ServiceCounters::relay: two clock reads per relayed message, so only
    /// when something publishes them.
    bool time_relays = false;
};

/// The protections whose trips the service counts and sums up in one log line per interval.
enum class Limit : std::uint8_t
{
    connect_rate,   ///< A connect attempt over the per-address rate (dropped before a slot was taken).
    half_open,      ///< A handshake over the half-open cap: the oldest pushed out, or the newest dropped.
    handshake_late, ///< A handshake not finished within its deadline.
    greeting_late,  ///< A connection that sent no greeting within the deadline.
    server_full,    ///< A connection over the connection limit.
    rate_limited,   ///< A connection over the message rate.
    too_large,      ///< A message over the size limit.
    malformed,      ///< Bytes that do not decode, or a message out of protocol.
    slow_reader,    ///< A connection with more data waiting than the per-peer cap.
    address_full,   ///< A connection from an address that already holds as many as one may.
};
inline constexpr std::size_t limit_kinds = 10;

/// Counts for the status line and for tests.
struct ServiceStats
{
    std::size_t peers = 0;
    std::size_t rooms = 0;
    std::size_t members = 0;
    std::uint64_t messages_in = 0;  ///< Since start.
    std::uint64_t messages_out = 0; ///< Deliveries since start (one per receiver).
    std::size_t held = 0;           ///< Members kept without a connection, waiting for a Resume.
    std::size_t kept_bytes = 0;     ///< Bytes waiting for those members, to be replayed on their Resume.
    std::uint64_t limits[limit_kinds] = {}; ///< Trips of each Limit since start.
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
    /// The transport ends one connection for a cause of its own (slow_reader): the member leaves at once.
    /// Must not be called from inside Transport::send.
    void close(PeerId peer, Cause cause, std::string_view text);
    /// Shares rooms with other service processes through `directory` (which must outlive the service): joins
    /// of rooms held elsewhere are redirected, and room lists name every process's rooms. Set before the first
    /// connection; without it the service holds every room itself.
    void use_directory(Directory& directory);
    /// True while a join waits for the directory's answer; the caller's loop should then not sleep long.
    [[nodiscard]] bool waiting_on_directory() const;
    /// Counts a limit trip that the transport saw; `source` identifies the address (for "from N addresses").
    void note_limit(Limit limit, std::uint64_t source);

    [[nodiscard]] ServiceStats stats() const;
    /// Totals since start; the reference stays valid for the service's life and changes only inside its calls.
    [[nodiscard]] const ServiceCounters& counters() const;
    /// Rooms and members of each game version that has any room, in name order of the versions.
    [[nodiscard]] std::vector<VersionLoad> load_by_version() const;
    [[nodiscard]] const ServiceDef& def() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace service
