// The room service's wire protocol: every message between a client and the service, and its msgpack codec.
#pragma once

#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace service
{

/// Version of this message set. The greeting carries it; a service refuses any other number.
/// 2: RoomJoined carries a resume token; Resume, Resumed and ResumeRefused.
/// 3: Redirect (a join answered with the address of the process that holds the room).
/// 4: Resumed says how many reliable events of the member the service has taken.
inline constexpr std::uint32_t protocol_version = 4;

/// Reliable, ordered channel: greeting, lobby, rooms and custom events.
inline constexpr std::uint8_t control_channel = 0;
/// Unreliable, sequenced channel: observed streams only.
inline constexpr std::uint8_t stream_channel = 1;
/// Number of channels a connection opens.
inline constexpr std::size_t channel_count = 2;

/// A member's number inside one room: 1, 2, 3... in order of entry, never reused in that room's life. 0 means none.
using MemberNumber = std::int32_t;
using Bytes = std::vector<std::uint8_t>;
/// The secret that lets a member take its place back after its connection dropped. Random from the OS; never
/// logged, compared in constant time.
using ResumeToken = std::array<std::uint8_t, 16>;

/// Why the service refused something or closed a connection. The numbers travel on the wire and as the
/// transport's disconnect code, so existing values never change meaning.
enum class Cause : std::uint8_t
{
    none = 0,
    left = 1,              ///< The client asked to disconnect.
    timeout = 2,           ///< The peer went silent.
    wrong_protocol = 3,    ///< The greeting's protocol version is not this service's.
    bad_game_version = 4,  ///< The greeting's game version is empty or too long.
    greeting_expected = 5, ///< Something other than a greeting came first.
    malformed = 6,         ///< The bytes do not decode as a client message.
    too_large = 7,         ///< The message is over the size limit.
    out_of_order = 8,      ///< A valid message the client may not send now (an event outside a room...).
    rate_limited = 9,      ///< Too many messages in one second.
    server_full = 10,      ///< The connection limit is reached.
    room_full = 11,        ///< The room has as many members as its capacity allows.
    bad_room_name = 12,    ///< The room name is empty, too long or holds control characters.
    shutting_down = 13,    ///< The service is stopping.
    greeting_late = 14,    ///< No greeting within the greeting deadline.
    slow_reader = 15,      ///< More data waiting for the peer than the service keeps for one connection.
    replaced = 16,         ///< The member came back on a new connection; this one is no longer used.
    cannot_resume = 17,    ///< No place is kept for that room, number and token (gone, or never there).
    address_full = 18,     ///< The sender's IP address already holds as many connections as one may.
};

/// A short readable text for a cause ("room full"); "unknown cause" for numbers outside the enum.
[[nodiscard]] std::string_view describe(Cause cause);

/// Bounds that decoding enforces on outside bytes; anything beyond them is a decode error, never a large
/// allocation. Both ends use the defaults unless configured otherwise.
struct DecodeLimits
{
    std::size_t max_message_bytes = 64 * 1024; ///< Whole encoded message.
    std::size_t max_string = 256;              ///< Game version, room name, refusal text, in bytes.
    std::size_t max_members = 1024;            ///< Receiver lists and member lists.
    std::size_t max_rooms = 4096;              ///< Entries of one room list.
};

// ---- client to service ----

/// The greeting; must be the first message. Future versions keep its first two fields so that an old service
/// can still read the version and refuse with a readable cause.
struct Hello
{
    std::uint32_t protocol = protocol_version;
    std::string game_version; ///< Rooms are separate per game version; must not be empty.
    friend bool operator==(const Hello&, const Hello&) = default;
};

/// Start receiving room lists (one at once, then on changes, at a bounded rate). Not allowed inside a room.
struct JoinLobby
{
    friend bool operator==(const JoinLobby&, const JoinLobby&) = default;
};

/// Stop receiving room lists.
struct LeaveLobby
{
    friend bool operator==(const LeaveLobby&, const LeaveLobby&) = default;
};

/// Join the named room, creating it with `capacity` if it does not exist. Leaves the lobby.
struct JoinOrCreateRoom
{
    std::string name;
    std::uint8_t capacity = 0; ///< Members allowed when this join creates the room; 0 = no limit of its own.
    friend bool operator==(const JoinOrCreateRoom&, const JoinOrCreateRoom&) = default;
};

/// Leave the current room and stay connected (the lobby may be joined again).
struct LeaveRoom
{
    friend bool operator==(const LeaveRoom&, const LeaveRoom&) = default;
};

/// Who receives a custom event.
enum class Receivers : std::uint8_t
{
    all = 0,    ///< Every member, the sender included.
    others = 1, ///< Every member but the sender.
    list = 2,   ///< The listed member numbers that are in the room (the sender too if listed), each once.
};

/// A custom event to relay inside the room. The service never reads `content`.
struct RaiseEvent
{
    std::uint8_t code = 0;
    Receivers receivers = Receivers::all;
    std::vector<MemberNumber> targets; ///< Only with Receivers::list; must be empty otherwise.
    bool reliable = true;              ///< false: may be dropped, never reordered behind later events.
    Bytes content;
    friend bool operator==(const RaiseEvent&, const RaiseEvent&) = default;
};

/// One write of an observed stream; relayed to every other member on the stream channel. Must arrive on
/// stream_channel.
struct SendStream
{
    std::int32_t view_id = 0;
    Bytes data;
    friend bool operator==(const SendStream&, const SendStream&) = default;
};

/// Take back a place kept after a lost connection: right after Welcome, outside a room. Answered by Resumed or
/// ResumeRefused.
struct Resume
{
    std::string room;
    MemberNumber member = 0;
    ResumeToken token{};
    friend bool operator==(const Resume&, const Resume&) = default;
};

using ClientMessage =
    std::variant<Hello, JoinLobby, LeaveLobby, JoinOrCreateRoom, LeaveRoom, RaiseEvent, SendStream, Resume>;

// ---- service to client ----

/// The greeting was accepted: the client is connected to the service (the "master").
struct Welcome
{
    std::uint32_t protocol = protocol_version;
    std::uint32_t max_message_bytes = 0; ///< Larger client messages close the connection.
    friend bool operator==(const Welcome&, const Welcome&) = default;
};

/// One room as the lobby lists it.
struct RoomInfo
{
    std::string name;
    std::uint8_t capacity = 0; ///< The creator's capacity; 0 = no limit of its own.
    std::int32_t member_count = 0;
    friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

/// Every room of the client's game version (the whole list each time, not a change).
struct RoomList
{
    std::vector<RoomInfo> rooms;
    friend bool operator==(const RoomList&, const RoomList&) = default;
};

/// The client is now a member of `room`.
struct RoomJoined
{
    std::string room;
    std::uint8_t capacity = 0;
    MemberNumber self = 0;
    MemberNumber master = 0;
    std::vector<MemberNumber> members; ///< Every member, self included, in increasing order.
    ResumeToken token{};               ///< Give it back in Resume after a lost connection; keep it secret.
    friend bool operator==(const RoomJoined&, const RoomJoined&) = default;
};

/// A join was refused; the connection stays open.
struct JoinRefused
{
    std::string room;
    Cause cause = Cause::none;
    std::string text; ///< Readable, for a person.
    friend bool operator==(const JoinRefused&, const JoinRefused&) = default;
};

/// Another member entered the client's room.
struct MemberEntered
{
    MemberNumber member = 0;
    friend bool operator==(const MemberEntered&, const MemberEntered&) = default;
};

/// Another member left the client's room (sent before any MasterChanged it causes).
struct MemberLeft
{
    MemberNumber member = 0;
    friend bool operator==(const MemberLeft&, const MemberLeft&) = default;
};

/// The room master role passed to `master` (the remaining member with the lowest number).
struct MasterChanged
{
    MemberNumber master = 0;
    friend bool operator==(const MasterChanged&, const MasterChanged&) = default;
};

/// The client's LeaveRoom was done.
struct RoomLeft
{
    friend bool operator==(const RoomLeft&, const RoomLeft&) = default;
};

/// A relayed custom event; `sender` is stamped by the service from the connection it came on.
struct Event
{
    MemberNumber sender = 0;
    std::uint8_t code = 0;
    Bytes content;
    friend bool operator==(const Event&, const Event&) = default;
};

/// A relayed observed-stream write, stamped with the sender's number.
struct Stream
{
    MemberNumber sender = 0;
    std::int32_t view_id = 0;
    Bytes data;
    friend bool operator==(const Stream&, const Stream&) = default;
};

/// The last message before the service closes the connection.
struct Closing
{
    Cause cause = Cause::none;
    std::string text;
    friend bool operator==(const Closing&, const Closing&) = default;
};

/// The place was taken back: same room, same number. What the room sent meanwhile follows, in order.
struct Resumed
{
    std::string room;
    MemberNumber self = 0;
    MemberNumber master = 0;
    /// Reliable events the service took from this member since it joined the room: the client sends again
    /// those it raised after them, which were lost with the old connection. Counts modulo 2^32.
    std::uint32_t events_taken = 0;
    friend bool operator==(const Resumed&, const Resumed&) = default;
};

/// No place was kept (the grace period ended, or the token is wrong); the connection stays open, outside a room.
struct ResumeRefused
{
    Cause cause = Cause::cannot_resume;
    std::string text;
    friend bool operator==(const ResumeRefused&, const ResumeRefused&) = default;
};

/// The room asked for is held by another service process: connect there, greet, and ask again. `address` is
/// "HOST:PORT" and nothing else; the connection stays open (outside a room) until the client leaves it.
struct Redirect
{
    std::string room;
    std::string address;
    friend bool operator==(const Redirect&, const Redirect&) = default;
};

using ServiceMessage = std::variant<Welcome, RoomList, RoomJoined, JoinRefused, MemberEntered, MemberLeft,
                                    MasterChanged, RoomLeft, Event, Stream, Closing, Resumed, ResumeRefused,
                                    Redirect>;

// ---- codec ----

/// Encodes a client message into a fresh buffer.
[[nodiscard]] Bytes encode(const ClientMessage& message);
/// Encodes a service message into a fresh buffer.
[[nodiscard]] Bytes encode(const ServiceMessage& message);
/// Encodes into `out`, replacing its contents (reusing its storage).
void encode_into(const ClientMessage& message, Bytes& out);
void encode_into(const ServiceMessage& message, Bytes& out);
/// The relay's hot paths: an Event / Stream from borrowed content, without building a message first.
void encode_event(MemberNumber sender, std::uint8_t code, std::span<const std::uint8_t> content, Bytes& out);
void encode_stream(MemberNumber sender, std::int32_t view_id, std::span<const std::uint8_t> data, Bytes& out);

/// The sender's hot paths: a RaiseEvent / SendStream from borrowed parts, the same bytes as encode_into.
void encode_raise_event(std::uint8_t code, Receivers receivers, std::span<const MemberNumber> targets, bool reliable,
                        std::span<const std::uint8_t> content, Bytes& out);
void encode_send_stream(std::int32_t view_id, std::span<const std::uint8_t> data, Bytes& out);

/// A relayed Event or Stream read in place: `payload` (the content or the stream data) points into the bytes read.
struct RelayedView
{
    bool stream = false;
    MemberNumber sender = 0;
    std::uint8_t code = 0;     ///< Events only.
    std::int32_t view_id = 0;  ///< Streams only.
    std::span<const std::uint8_t> payload;
};
/// Reads an Event or a Stream without allocating. False for any other message, and for any bytes that
/// decode_service_message would not give as exactly that Event or Stream: those go to it, which says why.
[[nodiscard]] bool read_relayed(std::span<const std::uint8_t> bytes, RelayedView& out,
                                const DecodeLimits& limits = {});

/// A RaiseEvent or SendStream read in place: `payload` (the content or the stream data) points into the bytes read.
struct RaisedView
{
    bool stream = false;
    std::uint8_t code = 0;                ///< Events only.
    Receivers receivers = Receivers::all; ///< Events only.
    bool reliable = true;                 ///< Events only.
    std::int32_t view_id = 0;             ///< Streams only.
    std::span<const std::uint8_t> payload;
};
/// Reads a RaiseEvent (its targets into `targets`, reusing its storage) or a SendStream without allocating. False
/// for any other message, and for any bytes that decode_client_message would not give as exactly that message.
[[nodiscard]] bool read_raised(std::span<const std::uint8_t> bytes, RaisedView& out,
                               std::vector<MemberNumber>& targets, const DecodeLimits& limits = {});

/// Decodes one client message from exactly these bytes (trailing bytes are an error). Never throws; the
/// error's path names the field that was wrong.
[[nodiscard]] base::Result<ClientMessage> decode_client_message(std::span<const std::uint8_t> bytes,
                                                                    const DecodeLimits& limits = {});
/// Decodes one service message, with the same rules.
[[nodiscard]] base::Result<ServiceMessage> decode_service_message(std::span<const std::uint8_t> bytes,
                                                                      const DecodeLimits& limits = {});

/// The message's name for logs ("RaiseEvent").
[[nodiscard]] std::string_view message_name(const ClientMessage& message);
[[nodiscard]] std::string_view message_name(const ServiceMessage& message);

} // namespace service
