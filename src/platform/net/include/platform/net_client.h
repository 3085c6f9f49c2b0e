// NetClient: the game's view of the room service: connection, lobby and room list, rooms with members and a
// room master, custom events, and network views with their observed streams. Offline mode plays a room of one.
#pragma once

#include "platform/world.h"

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/base.h"
#include "base/value.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform
{

enum class ClientState : std::uint8_t
{
    disconnected,
    connecting,
    /// Connected to the master server; may join the lobby or a room.
    connected,
    joining,
    in_room,
};

enum class DisconnectCause : std::uint8_t
{
    /// The game asked for it (disconnect()).
    client_asked,
    /// No service answered, or the connection could not be made.
    connect_failed,
    /// The service stopped answering.
    timeout,
    /// The service closed the connection; the detail text says why.
    closed_by_service,
    /// The service speaks another protocol version than this game (one of them needs an update).
    wrong_version,
    /// The service takes no more connections.
    service_full,
    /// The service takes no more connections from this device's IP address (a crowded network behind one).
    address_full,
};

/// Why a room could not be entered.
enum class JoinFailure : std::uint8_t
{
    /// The room has as many members as it may.
    room_full,
    /// The service refused it for another reason (the detail text says which).
    refused,
    /// There was no connection to ask on.
    not_connected,
};

[[nodiscard]] std::string_view cause_name(DisconnectCause cause);

/// One room as the lobby lists it.
struct RoomInfo
{
    std::string name;
    int member_count = 0;
    /// 0 means no limit.
    int capacity = 0;
};

enum class Receivers : std::uint8_t
{
    all,
    others,
    list,
};

struct EventOptions
{
    Receivers receivers = Receivers::all;
    /// Member numbers, for Receivers::list.
    std::vector<int> targets;
    bool reliable = true;
    /// Kept by the room for later members; the game never asks for it.
    bool cache = false;
};

/// What the service tells the game; a component implements the hooks it needs and registers with add_listener.
class NetListener
{
public:
    virtual ~NetListener() = default;
    virtual void on_connected_to_master() {}
    /// The whole list each time; valid for the call.
    virtual void on_room_list(std::span<const RoomInfo> /*rooms*/) {}
    virtual void on_joined_room() {}
    virtual void on_join_room_failed(const std::string& /*cause*/) {}
    virtual void on_member_entered(int /*member*/) {}
    virtual void on_member_left(int /*member*/) {}
    virtual void on_master_changed(int /*new_master*/) {}
    virtual void on_disconnected(DisconnectCause /*cause*/, const std::string& /*detail*/) {}
    /// A custom event; `sender` is the member number the service stamped on it, never taken from the content.
    virtual void on_event(std::uint8_t /*code*/, const Value& /*content*/, int /*sender*/) {}
};

/// The values of one observed-stream message, written and read in the same order.
class Stream
{
public:
    /// Appends a value, made in place from anything a Value is made of (a Vec3, a Quat, an int, ...).
    template <typename T> void write(T&& v) { values_.emplace_back(std::forward<T>(v)); }
    /// The next value, or none when the message has no more.
    [[nodiscard]] Value read() { return next_ < values_.size() ? values_[next_++] : Value(); }
    [[nodiscard]] std::span<const Value> values() const { return values_; }
    explicit Stream(std::vector<Value> values = {}) : values_(std::move(values)) {}
    /// Empties the message for the next write, keeping its storage.
    void clear()
    {
        values_.clear();
        next_ = 0;
    }
    /// Trades values with `other` (no copy) and starts reading from the first.
    void swap_values(std::vector<Value>& other)
    {
        values_.swap(other);
        next_ = 0;
    }

private:
    std::vector<Value> values_;
    std::size_t next_ = 0;
};

/// A component whose state the network view streams: written on the owner, read on every other member.
class StreamObserver
{
public:
    virtual ~StreamObserver() = default;
    virtual void write_stream(Stream& out) = 0;
    virtual void read_stream(Stream& in, int sender) = 0;
};

/// The per-character network object: carries the view identifier and routes the observed stream.
class NetworkView : public Component
{
public:
    /// 0 until one is allocated or assigned.
    [[nodiscard]] int view_id() const { return view_id_; }
    /// Assigns an identifier (allocated by the owner, or received from it); registers the view with the client.
    void set_view_id(int id);
    /// The member that allocated the identifier owns the view.
    [[nodiscard]] int owner() const;
    [[nodiscard]] bool is_mine() const;
    /// The component whose state is streamed: the first StreamObserver on the object, found once and kept while it
    /// lives.
    [[nodiscard]] StreamObserver* observed() const;

    void on_destroy() override;

private:
    int view_id_ = 0;
    // The observer found last, read every stream message: components are only ever added after it, so it stays
    // the first one until it goes (and a gone or reused component no longer answers its Ref).
    mutable Ref<Component> observer_component_;
    mutable StreamObserver* observer_ = nullptr;
};

/// What a transport to the room service does; the client runs offline without one.
struct NetIncoming
{
    enum class Kind : std::uint8_t
    {
        connected,
        room_list,
        joined,
        join_failed,
        member_entered,
        member_left,
        master_changed,
        event,
        stream,
        disconnected,
    };
    Kind kind = Kind::connected;
    int member = 0;
    int master = 0;
    std::vector<int> members;
    std::vector<RoomInfo> rooms;
    std::uint8_t code = 0;
    Value content;
    int view_id = 0;
    std::vector<Value> stream;
    DisconnectCause cause = DisconnectCause::closed_by_service;
    JoinFailure failure = JoinFailure::refused;
    std::string text;
};

/// The messages of one poll. Kept between polls: a message slot and what it holds (members, texts) keep their
/// storage for the next message, and events' contents and streams' values go back to the inbox by kind (contents
/// by event code) for the next message of that kind, so steady traffic needs no allocation.
class NetInbox
{
public:
    /// A message of that kind at the end, every field at its default but `content` and `stream`: those still hold
    /// the slot's last ones, for the caller to overwrite or trade (an event's content, a stream's values), so
    /// only events may read the one and streams the other.
    NetIncoming& add(NetIncoming::Kind kind);
    /// An event message at the end, as add(Kind::event) with its code set, whose `content` is one an event of
    /// the same code held before: a code's content has the same shape each time, so decoding into it keeps its
    /// storage however the codes of one poll mix.
    NetIncoming& add_event(std::uint8_t code);
    /// A stream message at the end, as add(Kind::stream), whose `stream` is one a stream message held before, so
    /// the values traded into it keep their storage.
    NetIncoming& add_stream();
    void push(NetIncoming message) { add(message.kind) = std::move(message); }
    /// Takes back the last add().
    void drop_last()
    {
        if (used_ > 0)
            --used_;
    }
    [[nodiscard]] std::span<NetIncoming> messages() { return {slots_.data(), used_}; }
    [[nodiscard]] std::size_t size() const { return used_; }
    [[nodiscard]] bool empty() const { return used_ == 0; }
    /// Empties the inbox; the events' contents are kept by their code for the next ones.
    void clear();
    void swap(NetInbox& other) noexcept
    {
        slots_.swap(other.slots_);
        std::swap(used_, other.used_);
        spare_contents_.swap(other.spare_contents_);
        spare_streams_.swap(other.spare_streams_);
    }

private:
    std::vector<NetIncoming> slots_;
    std::size_t used_ = 0;
    // By event code: contents of earlier events, for add_event to hand out again. Held apart so that the two
    // inboxes' swap at every delivery trades three pointers, not 256 vectors.
    std::vector<std::vector<Value>> spare_contents_ = std::vector<std::vector<Value>>(256);
    // Streams' values of earlier stream messages, for add_stream.
    std::vector<std::vector<Value>> spare_streams_;
};

class NetLink
{
public:
    virtual ~NetLink() = default;
    /// Starts connecting; a `connected` or `disconnected` message follows through poll.
    virtual void connect(const std::string& game_version) = 0;
    virtual void disconnect() = 0;
    virtual void join_lobby() = 0;
    virtual void join_or_create(const std::string& room, std::uint8_t capacity) = 0;
    virtual void leave_room() = 0;
    virtual void raise_event(std::uint8_t code, const Value& content, const EventOptions& options) = 0;
    virtual void send_stream(int view_id, std::span<const Value> values) = 0;
    /// Appends what arrived since the last call, in order.
    virtual void poll(NetInbox& out) = 0;
};

class NetClient final : public WorldSystem
{
public:
    explicit NetClient(World& world);
    ~NetClient() override;
    void on_frame_begin() override { deliver(); }

    /// Installs the transport to a room service (nullptr: none; connect() then fails at the next delivery).
    void set_link(std::unique_ptr<NetLink> link);
    void add_listener(const Component& owner, NetListener& listener);

    // --- connection ---
    /// Connects to the master server with the game version; the answer comes at a later delivery.
    void connect(const std::string& game_version);
    void disconnect();
    [[nodiscard]] ClientState state() const { return state_; }
    /// Connected to the service or in offline mode, in or out of a room.
    [[nodiscard]] bool is_connected() const { return state_ != ClientState::disconnected || offline_; }
    /// Offline mode: a room of one (member 1, the room master); events to all come back at the next delivery.
    void set_offline_mode(bool offline);
    [[nodiscard]] bool offline_mode() const { return offline_; }
    void join_lobby();
    [[nodiscard]] bool in_lobby() const { return in_lobby_; }

    // --- rooms ---
    /// Joins the named room or creates it with `capacity` members (0: no limit).
    void join_or_create_room(const std::string& name, std::uint8_t capacity);
    void leave_room();
    [[nodiscard]] bool in_room() const { return state_ == ClientState::in_room; }
    [[nodiscard]] const std::string& room_name() const { return room_; }
    /// This member's number in the room, 0 outside one.
    [[nodiscard]] int local_member() const { return local_member_; }
    [[nodiscard]] int master() const { return master_; }
    [[nodiscard]] bool is_master() const { return in_room() && master_ == local_member_; }
    [[nodiscard]] std::span<const int> members() const { return members_; }
    /// Why the last join failed (valid in and after on_join_room_failed).
    [[nodiscard]] JoinFailure join_failure() const { return join_failure_; }

    // --- events and views ---
    void raise_event(std::uint8_t code, const Value& content, const EventOptions& options = {});
    /// A fresh view identifier owned by this member (member * 1000 + n); 0 outside a room.
    int allocate_view_id();
    [[nodiscard]] NetworkView* find_view(int view_id) const;
    /// How many custom events this client has handed to its listeners: while one is being handed out, its own
    /// number (from 1). Every listener that hears one event sees the same number.
    [[nodiscard]] std::uint64_t event_number() const { return events_delivered_; }
    /// Observed streams per second written by this member's views.
    float send_rate = 10;

    /// Hands what arrived to the listeners and writes the observed streams that are due (World calls it).
    void deliver();

    // Used by NetworkView.
    void register_view(NetworkView& view);
    void unregister_view(const NetworkView& view);

private:
    void handle(NetIncoming& m);
    void send_streams();
    template <typename F> void notify(F&& f);

    World& world_;
    std::unique_ptr<NetLink> link_;
    struct Listener
    {
        Handle owner;
        NetListener* listener;
    };
    std::vector<Listener> listeners_;
    std::vector<std::pair<int, Ref<NetworkView>>> views_;
    NetInbox incoming_;
    NetInbox batch_; // the delivery being handed out
    std::deque<NetIncoming> local_;
    Stream reading_;
    Stream writing_;
    int notifying_ = 0; // notify() calls in progress; listeners are only dropped by the outermost
    ClientState state_ = ClientState::disconnected;
    bool offline_ = false;
    bool in_lobby_ = false;
    std::string room_;
    int local_member_ = 0;
    int master_ = 0;
    std::vector<int> members_;
    int next_view_ = 1;
    double stream_timer_ = 0;
    std::uint64_t events_delivered_ = 0;
    JoinFailure join_failure_ = JoinFailure::refused;
};

} // namespace platform
