// The room service's rules: who may send what when, rooms per game version, relay with sender stamping.
#include "service/room_service.h"

#include "core/room.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

namespace service
{

namespace
{

constexpr std::string_view source = "service";

// Names and versions end up in logs and on other players' screens; control bytes have no business there.
bool printable(std::string_view s)
{
    return std::none_of(s.begin(), s.end(), [](char c) { return std::uint8_t(c) < 0x20 || c == 0x7f; });
}

/// Every room of one game version, and the peers that listen to its room list.
struct Lobby
{
    std::map<std::string, std::unique_ptr<Room>, std::less<>> rooms;
    std::vector<PeerId> listeners;
    std::size_t peers = 0; // greeted peers of this version; the lobby goes when the last one does
    bool dirty = false;
    double last_sent = -std::numeric_limits<double>::infinity();
};

struct Peer
{
    std::string address;
    std::string game_version;
    Lobby* lobby = nullptr; // set by the greeting
    bool listening = false;
    Room* room = nullptr;
    MemberNumber number = 0;
    double window_start = 0;
    std::uint32_t window_count = 0;
};

} // namespace

struct RoomService::State
{
    ServiceDef def;
    Transport& transport;
    base::Log& log;
    DecodeLimits limits;

    std::unordered_map<PeerId, Peer> peers;
    std::unordered_map<std::string, Lobby> lobbies;
    double now = 0;
    bool started = false;
    double last_status = 0;
    std::uint64_t messages_in = 0;
    std::uint64_t messages_out = 0;
    std::uint64_t status_in = 0;
    std::uint64_t status_out = 0;

    // Reused for every relay so that the hot path allocates nothing once warm.
    Bytes out;
    std::vector<PeerId> receivers;

    State(const ServiceDef& d, Transport& t, base::Log& l) : def(d), transport(t), log(l)
    {
        limits.max_message_bytes = def.max_message_bytes;
    }

    // ---- output ----

    void send(PeerId id, const ServiceMessage& m)
    {
        encode_into(m, out);
        transport.send(id, control_channel, true, out);
        ++messages_out;
    }

    void send_many(std::span<const PeerId> ids, std::uint8_t channel, bool reliable)
    {
        if (ids.empty())
            return;
        transport.send_many(ids, channel, reliable, out);
        messages_out += ids.size();
    }

    void send_room(const Room& room, const ServiceMessage& m, PeerId except)
    {
        encode_into(m, out);
        receivers.clear();
        for (PeerId p : room.peers())
            if (p != except)
                receivers.push_back(p);
        send_many(receivers, control_channel, true);
    }

    std::string peer_name(PeerId id, const Peer& peer) const
    {
        return base::format("peer %llu (%s)", static_cast<unsigned long long>(id), peer.address.c_str());
    }

    // ---- connection ----

    void close(PeerId id, Cause cause, const std::string& text)
    {
        auto it = peers.find(id);
        if (it == peers.end())
            return;
        log.info(source, peer_name(id, it->second) + " closed: " + text);
        send(id, Closing{cause, text});
        transport.close(id, cause);
        forget(it);
    }

    void forget(std::unordered_map<PeerId, Peer>::iterator it)
    {
        PeerId id = it->first;
        Peer& peer = it->second;
        if (peer.room)
            leave_room(id, peer);
        if (peer.lobby)
        {
            stop_listening(id, peer);
            if (--peer.lobby->peers == 0 && peer.lobby->rooms.empty())
                lobbies.erase(peer.game_version);
        }
        peers.erase(it);
    }

    void stop_listening(PeerId id, Peer& peer)
    {
        if (!peer.listening)
            return;
        auto& l = peer.lobby->listeners;
        l.erase(std::find(l.begin(), l.end(), id));
        peer.listening = false;
    }

    // ---- rooms ----

    void leave_room(PeerId id, Peer& peer)
    {
        Room& room = *peer.room;
        MemberNumber number = peer.number;
        bool was_master = room.remove(number);
        peer.room = nullptr;
        peer.number = 0;
        peer.lobby->dirty = true;
        if (room.empty())
        {
            log.info(source, base::format("room '%s' removed (game version %s)", room.name().c_str(),
                                              peer.game_version.c_str()));
            std::string name = room.name();
            peer.lobby->rooms.erase(name);
            return;
        }
        send_room(room, MemberLeft{number}, id);
        if (was_master)
            send_room(room, MasterChanged{room.master()}, id);
    }

    void send_room_list(Lobby& lobby, std::span<const PeerId> to)
    {
        RoomList list;
        list.rooms.reserve(std::min(lobby.rooms.size(), def.max_listed_rooms));
        for (const auto& [name, room] : lobby.rooms)
        {
            if (list.rooms.size() == def.max_listed_rooms)
                break;
            list.rooms.push_back(RoomInfo{name, room->capacity(), std::int32_t(room->size())});
        }
        encode_into(ServiceMessage(std::move(list)), out);
        send_many(to, control_channel, true);
    }

    // ---- messages ----

    void handle(PeerId id, Peer& peer, const Hello& m)
    {
        if (peer.lobby)
            return close(id, Cause::out_of_order, "second greeting");
        if (m.protocol != protocol_version)
            return close(id, Cause::wrong_protocol,
                         base::format("protocol version %u is not supported; this service speaks %u",
                                          m.protocol, protocol_version));
        if (m.game_version.empty() || m.game_version.size() > def.max_game_version || !printable(m.game_version))
            return close(id, Cause::bad_game_version,
                         base::format("game version must be 1 to %zu printable bytes", def.max_game_version));
        peer.game_version = m.game_version;
        peer.lobby = &lobbies[m.game_version];
        ++peer.lobby->peers;
        send(id, Welcome{protocol_version, std::uint32_t(def.max_message_bytes)});
    }

    void handle(PeerId id, Peer& peer, const JoinLobby&)
    {
        if (peer.room)
            return close(id, Cause::out_of_order, "JoinLobby inside a room");
        if (!peer.listening)
        {
            peer.lobby->listeners.push_back(id);
            peer.listening = true;
        }
        PeerId one[] = {id};
        send_room_list(*peer.lobby, one);
    }

    void handle(PeerId id, Peer& peer, const LeaveLobby&) { stop_listening(id, peer); }

    void handle(PeerId id, Peer& peer, const JoinOrCreateRoom& m)
    {
        if (peer.room)
            return close(id, Cause::out_of_order, "JoinOrCreateRoom inside a room");
        if (m.name.empty() || m.name.size() > def.max_room_name || !printable(m.name))
        {
            send(id, JoinRefused{m.name, Cause::bad_room_name,
                                 base::format("a room name must be 1 to %zu printable bytes", def.max_room_name)});
            return;
        }
        Lobby& lobby = *peer.lobby;
        auto it = lobby.rooms.find(m.name);
        if (it == lobby.rooms.end())
        {
            it = lobby.rooms.emplace(m.name, std::make_unique<Room>(m.name, m.capacity, def.max_members_per_room))
                     .first;
            log.info(source, base::format("room '%s' created (game version %s, capacity %u) by %s", m.name.c_str(),
                                              peer.game_version.c_str(), unsigned(m.capacity),
                                              peer_name(id, peer).c_str()));
        }
        Room& room = *it->second;
        if (room.full())
        {
            send(id, JoinRefused{m.name, Cause::room_full,
                                 base::format("room full (%zu members)", room.size())});
            return;
        }
        stop_listening(id, peer);
        peer.room = &room;
        peer.number = room.add(id);
        lobby.dirty = true;
        std::span<const MemberNumber> numbers = room.numbers();
        send(id, RoomJoined{room.name(), room.capacity(), peer.number, room.master(),
                            std::vector<MemberNumber>(numbers.begin(), numbers.end())});
        send_room(room, MemberEntered{peer.number}, id);
    }

    void handle(PeerId id, Peer& peer, const LeaveRoom&)
    {
        if (!peer.room)
            return close(id, Cause::out_of_order, "LeaveRoom outside a room");
        leave_room(id, peer);
        send(id, RoomLeft{});
    }

    void handle(PeerId id, Peer& peer, const RaiseEvent& m)
    {
        if (!peer.room)
            return close(id, Cause::out_of_order, "RaiseEvent outside a room");
        const Room& room = *peer.room;
        receivers.clear();
        switch (m.receivers)
        {
        case Receivers::all: receivers.assign(room.peers().begin(), room.peers().end()); break;
        case Receivers::others:
            for (PeerId p : room.peers())
                if (p != id)
                    receivers.push_back(p);
            break;
        case Receivers::list:
            for (MemberNumber n : m.targets)
                if (const PeerId* p = room.find(n))
                    receivers.push_back(*p);
            std::sort(receivers.begin(), receivers.end());
            receivers.erase(std::unique(receivers.begin(), receivers.end()), receivers.end());
            break;
        }
        encode_event(peer.number, m.code, m.content, out);
        send_many(receivers, control_channel, m.reliable);
    }

    void handle(PeerId id, Peer& peer, const SendStream& m)
    {
        if (!peer.room)
            return close(id, Cause::out_of_order, "SendStream outside a room");
        receivers.clear();
        for (PeerId p : peer.room->peers())
            if (p != id)
                receivers.push_back(p);
        encode_stream(peer.number, m.view_id, m.data, out);
        send_many(receivers, stream_channel, false);
    }

    void receive(PeerId id, std::uint8_t channel, std::span<const std::uint8_t> bytes)
    {
        auto it = peers.find(id);
        if (it == peers.end())
            return;
        Peer& peer = it->second;
        ++messages_in;
        if (now - peer.window_start >= 1.0)
        {
            peer.window_start = now;
            peer.window_count = 0;
        }
        if (++peer.window_count > def.max_messages_per_second)
            return close(id, Cause::rate_limited,
                         base::format("more than %u messages in one second", def.max_messages_per_second));
        if (bytes.size() > def.max_message_bytes)
            return close(id, Cause::too_large,
                         base::format("message of %zu bytes is over the limit of %zu", bytes.size(),
                                          def.max_message_bytes));
        auto decoded = decode_client_message(bytes, limits);
        if (!decoded)
            return close(id, Cause::malformed, decoded.error().text());
        const ClientMessage& m = decoded.value();
        bool is_stream = std::holds_alternative<SendStream>(m);
        if (channel > stream_channel || (channel == stream_channel) != is_stream)
            return close(id, Cause::out_of_order,
                         base::format("%s on channel %u", std::string(message_name(m)).c_str(), unsigned(channel)));
        if (!peer.lobby && !std::holds_alternative<Hello>(m))
            return close(id, Cause::greeting_expected,
                         std::string(message_name(m)) + " before the greeting");
        std::visit([&](const auto& message) { handle(id, peer, message); }, m);
    }

    void tick(double t)
    {
        now = t;
        if (!started)
        {
            started = true;
            last_status = t;
        }
        for (auto& [version, lobby] : lobbies)
        {
            if (!lobby.dirty || now - lobby.last_sent < def.room_list_interval)
                continue;
            lobby.dirty = false;
            lobby.last_sent = now;
            if (!lobby.listeners.empty())
                send_room_list(lobby, lobby.listeners);
        }
        if (now - last_status >= def.status_interval)
        {
            double elapsed = now - last_status;
            ServiceStats s = stats();
            log.info(source, base::format("status: %zu rooms, %zu members, %zu connections, %.1f messages/s in, "
                                              "%.1f messages/s out",
                                              s.rooms, s.members, s.peers, double(messages_in - status_in) / elapsed,
                                              double(messages_out - status_out) / elapsed));
            last_status = now;
            status_in = messages_in;
            status_out = messages_out;
        }
    }

    ServiceStats stats() const
    {
        ServiceStats s;
        s.peers = peers.size();
        for (const auto& [version, lobby] : lobbies)
        {
            s.rooms += lobby.rooms.size();
            for (const auto& [name, room] : lobby.rooms)
                s.members += room->size();
        }
        s.messages_in = messages_in;
        s.messages_out = messages_out;
        return s;
    }
};

RoomService::RoomService(const ServiceDef& def, Transport& transport, base::Log& log)
    : state_(std::make_unique<State>(def, transport, log))
{
}

RoomService::~RoomService() = default;

void RoomService::connect(PeerId peer, std::string_view address)
{
    State& s = *state_;
    if (s.peers.size() >= s.def.max_connections)
    {
        s.log.info(source, base::format("peer %llu (%.*s) refused: server full (%zu connections)",
                                            static_cast<unsigned long long>(peer), int(address.size()),
                                            address.data(), s.peers.size()));
        encode_into(ServiceMessage(Closing{Cause::server_full, std::string(describe(Cause::server_full))}), s.out);
        s.transport.send(peer, control_channel, true, s.out);
        s.transport.close(peer, Cause::server_full);
        return;
    }
    auto [it, inserted] = s.peers.try_emplace(peer);
    ARENA_ASSERT(inserted, "transport reused a peer id");
    it->second.address = std::string(address);
    it->second.window_start = s.now;
    s.log.info(source, s.peer_name(peer, it->second) + " connected");
}

void RoomService::receive(PeerId peer, std::uint8_t channel, std::span<const std::uint8_t> bytes)
{
    state_->receive(peer, channel, bytes);
}

void RoomService::disconnect(PeerId peer, Cause cause)
{
    State& s = *state_;
    auto it = s.peers.find(peer);
    if (it == s.peers.end())
        return;
    s.log.info(source, s.peer_name(peer, it->second) + " disconnected: " + std::string(describe(cause)));
    s.forget(it);
}

void RoomService::tick(double now_seconds)
{
    state_->tick(now_seconds);
}

void RoomService::close_all(Cause cause)
{
    State& s = *state_;
    std::vector<PeerId> ids;
    ids.reserve(s.peers.size());
    for (const auto& [id, peer] : s.peers)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (PeerId id : ids)
        s.close(id, cause, std::string(describe(cause)));
}

ServiceStats RoomService::stats() const
{
    return state_->stats();
}

const ServiceDef& RoomService::def() const
{
    return state_->def;
}

} // namespace service
