// The room service's rules: who may send what when, rooms per game version, relay with sender stamping.
#include "service/room_service.h"

#include "core/resume_token.h"
#include "core/room.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
    std::string game_version;
    std::map<std::string, std::unique_ptr<Room>, std::less<>> rooms;
    std::vector<PeerId> listeners;
    std::size_t peers = 0; // greeted peers of this version; the lobby goes when the last one does
    bool dirty = false;
    double last_sent = -std::numeric_limits<double>::infinity();
    bool cut = false; // the last list sent left rooms out; logged when that starts
};

struct Peer
{
    std::string address;
    std::string game_version;
    Lobby* lobby = nullptr; // set by the greeting
    bool listening = false;
    Room* room = nullptr;
    MemberNumber number = 0;
    ResumeToken token{};
    std::uint32_t events_taken = 0; // reliable events relayed for it since it joined its room; told on Resume
    std::optional<JoinOrCreateRoom> pending_join; // waiting for the room directory's answer
    double window_start = 0;
    std::uint32_t window_count = 0;
};

struct KeptMessage
{
    MessageKind kind;
    Bytes bytes;
};

/// A member whose connection timed out: its place stays in the room until `until`, and the reliable messages
/// the room sends it meanwhile wait here, already encoded, to be replayed on Resume.
struct Held
{
    Lobby* lobby;
    std::string game_version;
    ResumeToken token;
    double until;
    std::uint32_t events_taken;
    std::vector<KeptMessage> backlog;
    std::size_t backlog_bytes = 0;
    bool given_up = false; // over the cap; leaves once the current call is done
};

using HeldKey = std::pair<const Room*, MemberNumber>;

constexpr std::string_view limit_text[limit_kinds] = {
    "connect attempts over the per-address rate",
    "handshakes over the half-open cap",
    "handshakes not finished in time",
    "connections without a greeting in time",
    "connections over the connection limit",
    "connections over the message rate",
    "messages over the size limit",
    "malformed or out-of-order messages",
    "connections not reading fast enough",
    "connections over the per-address limit",
};

/// Counts of limit trips since the last summary line, with the distinct sources behind each.
struct LimitTally
{
    // Enough to tell "a few addresses" from "many" without letting a spoofed flood grow the set.
    static constexpr std::size_t max_sources = 4096;

    std::uint64_t count[limit_kinds] = {};
    std::uint64_t total[limit_kinds] = {};
    std::unordered_set<std::uint64_t> sources[limit_kinds];
    bool any = false;

    void note(Limit l, std::uint64_t source)
    {
        auto i = std::size_t(l);
        ++count[i];
        ++total[i];
        if (sources[i].size() < max_sources)
            sources[i].insert(source);
        any = true;
    }

    std::string summary(double seconds)
    {
        std::string line = base::format("limits in the last %.1f s:", seconds);
        const char* sep = " ";
        for (std::size_t i = 0; i < limit_kinds; ++i)
        {
            if (count[i] == 0)
                continue;
            std::size_t n = sources[i].size();
            line += base::format("%s%llu %s (from %s%zu address%s)", sep, static_cast<unsigned long long>(count[i]),
                                 std::string(limit_text[i]).c_str(), n >= max_sources ? "at least " : "", n,
                                 n == 1 ? "" : "es");
            sep = ", ";
            count[i] = 0;
            sources[i].clear();
        }
        any = false;
        return line;
    }
};

std::int64_t clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

MessageKind kind_of(const ClientMessage& m)
{
    if (std::holds_alternative<RaiseEvent>(m))
        return MessageKind::event;
    if (std::holds_alternative<SendStream>(m))
        return MessageKind::stream;
    return MessageKind::control;
}

std::uint64_t total_messages(const std::array<Traffic, message_kinds>& traffic)
{
    std::uint64_t n = 0;
    for (const Traffic& t : traffic)
        n += t.messages;
    return n;
}

std::uint64_t source_of(std::string_view address)
{
    // The port changes with every connection; the address is what a flood comes from.
    return std::hash<std::string_view>{}(address.substr(0, address.rfind(':')));
}

} // namespace

struct RoomService::State
{
    ServiceDef def;
    Transport& transport;
    base::Log& log;
    DecodeLimits limits;

    std::unordered_map<PeerId, Peer> peers;
    std::unordered_map<std::string, Lobby> lobbies;
    std::map<HeldKey, Held> held;
    std::vector<HeldKey> leaving; // held places given up during the current call
    // Connections in order of arrival with their greeting deadline; greeted or gone ones are skipped.
    std::deque<std::pair<double, PeerId>> greeting_due;
    LimitTally tally;
    double last_limit_line = 0;
    double now = 0;
    bool started = false;
    double last_status = 0;
    ServiceCounters counters;
    std::int64_t received_at_ns = 0; // when the message being handled was taken in (only with time_relays)
    std::uint64_t status_in = 0;
    std::uint64_t status_out = 0;

    // The room directory shared with other service processes; none when this process is alone.
    Directory* directory = nullptr;
    std::map<RoomKey, std::vector<PeerId>> claims; // claims in flight and the joins waiting on each
    std::set<RoomKey> shadowed;                   // rooms here that the directory gave to another process
    std::vector<ListedRoom> listing;              // every process's rooms, as last read
    std::vector<ListedRoom> published;            // this process's rooms, as last told to the directory
    double last_publish = -std::numeric_limits<double>::infinity();

    // Reused for every relay so that the hot path allocates nothing once warm.
    Bytes out;
    std::vector<PeerId> receivers;
    RaisedView raised;                         // the message being relayed, read in place
    std::vector<MemberNumber> raised_targets; // ... and its targets

    State(const ServiceDef& d, Transport& t, base::Log& l) : def(d), transport(t), log(l)
    {
        limits.max_message_bytes = def.max_message_bytes;
    }

    // ---- output ----

    void count_sent(MessageKind kind, std::size_t receivers, std::size_t bytes)
    {
        Traffic& t = counters.sent[std::size_t(kind)];
        t.messages += receivers;
        t.bytes += std::uint64_t(receivers) * bytes;
    }

    void count_closed(Cause cause) { ++counters.connections_closed[std::size_t(cause)]; }
    void count_refused(Cause cause) { ++counters.joins_refused[std::size_t(cause)]; }

    // The relay is done once the message is queued for every receiver, kept places included.
    void relayed(MessageKind kind)
    {
        if (def.time_relays)
            time_relay(kind);
    }

    // Out of line, so that with timing off the clock reads and the bucket search add nothing to the relay's code.
    [[gnu::noinline]] void time_relay(MessageKind kind)
    {
        counters.relay[kind == MessageKind::event ? 0 : 1].observe(clock_ns() - received_at_ns);
    }

    [[gnu::noinline]] void mark_received() { received_at_ns = clock_ns(); }

    void send(PeerId id, const ServiceMessage& m)
    {
        encode_into(m, out);
        transport.send(id, control_channel, true, out);
        count_sent(MessageKind::control, 1, out.size());
    }

    void send_many(std::span<const PeerId> ids, std::uint8_t channel, bool reliable, MessageKind kind)
    {
        if (ids.empty())
            return;
        transport.send_many(ids, channel, reliable, out);
        count_sent(kind, ids.size(), out.size());
    }

    /// Every connected member of the room but `except` (0: nobody), written into `receivers`; valid until the
    /// next call.
    // Written into place and kept inline: appended, the receivers cost a call per receiver once the relay's code
    // grew past what the compiler inlines (about 110 more instructions per relayed message, under callgrind).
    [[gnu::always_inline]] std::span<const PeerId> collect_receivers(const Room& room, PeerId except)
    {
        std::span<const PeerId> peers = room.peers();
        if (receivers.size() < peers.size())
            receivers.resize(peers.size());
        std::size_t n = 0;
        for (PeerId p : peers)
            if (p != except && p != 0)
                receivers[n++] = p;
        return {receivers.data(), n};
    }

    void send_room(const Room& room, const ServiceMessage& m, PeerId except)
    {
        encode_into(m, out);
        send_many(collect_receivers(room, except), control_channel, true, MessageKind::control);
        if (room.held() > 0)
            keep_for_held(room, nullptr, MessageKind::control);
    }

    // `out` goes to the held members of the room (all of them, or those listed). A backlog over the cap gives
    // the place up, since replaying part of it would leave that member out of step with the room. The member
    // leaves in settle(), never here: leaving sends to the room, which may be in the middle of a send.
    void keep_for_held(const Room& room, const std::vector<MemberNumber>* only, MessageKind kind)
    {
        std::span<const MemberNumber> numbers = room.numbers();
        std::span<const PeerId> ids = room.peers();
        for (std::size_t i = 0; i < numbers.size(); ++i)
        {
            if (ids[i] != 0 || (only && std::find(only->begin(), only->end(), numbers[i]) == only->end()))
                continue;
            auto it = held.find(HeldKey{&room, numbers[i]});
            if (it == held.end() || it->second.given_up)
                continue;
            Held& h = it->second;
            h.backlog_bytes += out.size();
            if (h.backlog_bytes <= def.max_queued_bytes)
            {
                h.backlog.push_back(KeptMessage{kind, out});
                continue;
            }
            log.info(source, base::format("member %d of room '%s' gives up its kept place: over %zu bytes waiting",
                                          int(numbers[i]), room.name().c_str(), def.max_queued_bytes));
            h.given_up = true;
            h.backlog.clear();
            leaving.push_back(it->first);
        }
    }

    /// Held places whose time is up, or whose backlog overflowed, leave the room now.
    void settle()
    {
        for (auto& [key, h] : held)
            if (h.until <= now && !h.given_up)
            {
                log.info(source, base::format("member %d of room '%s' did not come back in time; it leaves",
                                              int(key.second), key.first->name().c_str()));
                h.given_up = true;
                leaving.push_back(key);
            }
        while (!leaving.empty())
        {
            HeldKey key = leaving.back();
            leaving.pop_back();
            auto it = held.find(key);
            if (it == held.end() || !it->second.given_up)
                continue;
            Lobby& lobby = *it->second.lobby;
            std::string version = it->second.game_version;
            held.erase(it);
            remove_member(lobby, version, *const_cast<Room*>(key.first), key.second, 0);
        }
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
        if (auto limit = limit_of(cause))
            tally.note(*limit, source_of(it->second.address));
        count_closed(cause);
        // A flood of silent connections would write one line each; the summary line counts them instead.
        if (cause != Cause::greeting_late)
            log.info(source, peer_name(id, it->second) + " closed: " + text);
        send(id, Closing{cause, text});
        transport.close(id, cause);
        forget(it);
    }

    static std::optional<Limit> limit_of(Cause cause)
    {
        switch (cause)
        {
        case Cause::greeting_late: return Limit::greeting_late;
        case Cause::rate_limited: return Limit::rate_limited;
        case Cause::too_large: return Limit::too_large;
        case Cause::malformed:
        case Cause::out_of_order:
        case Cause::greeting_expected: return Limit::malformed;
        case Cause::slow_reader: return Limit::slow_reader;
        default: return std::nullopt;
        }
    }

    void forget(std::unordered_map<PeerId, Peer>::iterator it, bool keep_place = false)
    {
        PeerId id = it->first;
        Peer& peer = it->second;
        if (peer.room && keep_place && def.reconnect_grace > 0)
            hold(id, peer);
        else if (peer.room)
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
        peer.room = nullptr;
        peer.number = 0;
        remove_member(*peer.lobby, peer.game_version, room, number, id);
    }

    void remove_member(Lobby& lobby, const std::string& game_version, Room& room, MemberNumber number, PeerId id)
    {
        bool was_master = room.remove(number);
        lobby.dirty = true;
        if (room.empty())
        {
            log.info(source, base::format("room '%s' removed (game version %s)", room.name().c_str(),
                                          game_version.c_str()));
            std::string name = room.name();
            lobby.rooms.erase(name);
            if (directory)
                room_gone(RoomKey{game_version, name});
            // The last place of a room kept for nobody still connected: the lobby goes with it.
            if (lobby.peers == 0 && lobby.rooms.empty())
                lobbies.erase(game_version);
            return;
        }
        send_room(room, MemberLeft{number}, id);
        if (was_master)
            send_room(room, MasterChanged{room.master()}, id);
    }

    // ---- places kept for a Resume ----

    void hold(PeerId id, Peer& peer)
    {
        Room& room = *peer.room;
        room.detach(peer.number);
        held.insert_or_assign(HeldKey{&room, peer.number},
                              Held{peer.lobby, peer.game_version, peer.token, now + def.reconnect_grace, peer.events_taken,
                                   {}, 0});
        log.info(source, base::format("%s: member %d of room '%s' keeps its place for %g s",
                                      peer_name(id, peer).c_str(), int(peer.number), room.name().c_str(),
                                      def.reconnect_grace));
        peer.room = nullptr;
        peer.number = 0;
    }


    void send_room_list(Lobby& lobby, std::span<const PeerId> to)
    {
        // A client drops a list it cannot decode whole, and a lobby would freeze on the last one it had; so the
        // list is cut (in name order) to what a client's decoding bounds take, whatever this service's own are.
        const DecodeLimits client;
        constexpr std::size_t list_overhead = 16; // message array, tag, list header
        constexpr std::size_t entry_overhead = 10; // entry array, name header, capacity, member count at most
        const std::size_t most = std::min(def.max_listed_rooms, client.max_rooms);
        std::size_t bytes = list_overhead;
        RoomList list;
        std::size_t total = lobby.rooms.size();
        auto add = [&](const std::string& name, std::uint8_t capacity, std::size_t members) {
            if (list.rooms.size() == most || bytes + name.size() + entry_overhead > client.max_message_bytes)
                return false;
            bytes += name.size() + entry_overhead;
            list.rooms.push_back(RoomInfo{name, capacity, std::int32_t(members)});
            return true;
        };
        if (directory)
        {
            std::vector<RoomInfo> all = every_process_rooms(lobby);
            total = all.size();
            for (const RoomInfo& r : all)
                if (!add(r.name, r.capacity, std::size_t(r.member_count)))
                    break;
        }
        else
        {
            list.rooms.reserve(std::min(lobby.rooms.size(), most));
            for (const auto& [name, room] : lobby.rooms)
                if (!add(name, room->capacity(), room->size()))
                    break;
        }
        bool cut = list.rooms.size() < total;
        if (cut && !lobby.cut)
            log.warning(source, base::format("the room list names %zu of %zu rooms: a longer one would not "
                                                 "decode on the clients",
                                                 list.rooms.size(), total));
        lobby.cut = cut;
        encode_into(ServiceMessage(std::move(list)), out);
        ARENA_ASSERT(out.size() <= client.max_message_bytes, "a room list longer than a client decodes");
        send_many(to, control_channel, true, MessageKind::control);
    }

    // ---- the room directory (many service processes) ----
    //
    // A room this process holds is joined here without asking anyone. Any other join first claims the room in
    // the directory (one round trip, off this thread): the claim either makes the room ours, or names the
    // process that holds it and the client is redirected there. The relay never waits for the directory.

    bool needs_claim(const Peer& peer, const std::string& name) const
    {
        RoomKey key{peer.game_version, name};
        return !peer.lobby->rooms.contains(name) || shadowed.contains(key);
    }

    void ask_directory(PeerId id, Peer& peer, const JoinOrCreateRoom& m)
    {
        peer.pending_join = m;
        RoomKey key{peer.game_version, m.name};
        auto [it, fresh] = claims.try_emplace(key);
        it->second.push_back(id);
        // Joins of one new room that arrive together share one claim, so they meet in one room.
        if (fresh)
            directory->claim(key);
    }

    void answered(const ClaimAnswer& answer)
    {
        auto it = claims.find(answer.key);
        if (it == claims.end())
            return;
        std::vector<PeerId> waiting = std::move(it->second);
        claims.erase(it);
        bool here = answer.outcome != ClaimAnswer::Outcome::held;
        if (answer.outcome == ClaimAnswer::Outcome::ours)
            shadowed.erase(answer.key);
        bool used = false;
        for (PeerId id : waiting)
        {
            auto p = peers.find(id);
            if (p == peers.end() || p->second.room || !p->second.pending_join ||
                p->second.pending_join->name != answer.key.name)
                continue;
            JoinOrCreateRoom m = std::move(*p->second.pending_join);
            p->second.pending_join.reset();
            if (here)
            {
                join_here(id, p->second, m);
                used = true;
                continue;
            }
            log.info(source, base::format("%s: room '%s' is held by %s; redirected", peer_name(id, p->second).c_str(),
                                          m.name.c_str(), answer.address.c_str()));
            ++counters.joins_redirected;
            send(id, Redirect{m.name, answer.address});
        }
        // Everyone who asked has gone: nothing was created, so the claim is given back.
        if (answer.outcome == ClaimAnswer::Outcome::ours && !used)
        {
            auto lobby = lobbies.find(answer.key.game_version);
            if (lobby == lobbies.end() || !lobby->second.rooms.contains(answer.key.name))
                directory->release(answer.key);
        }
    }

    void room_gone(const RoomKey& key)
    {
        // A room that lost its name to another process is not ours to take out of the directory.
        if (shadowed.erase(key) == 0)
            directory->release(key);
    }

    /// The lobby's list with other processes' rooms: this process's own rooms as they are now, the others' as
    /// last read. Where two processes hold one name, the directory's holder is listed.
    std::vector<RoomInfo> every_process_rooms(const Lobby& lobby) const
    {
        std::map<std::string_view, RoomInfo> merged;
        for (const ListedRoom& r : listing)
            if (r.key.game_version == lobby.game_version && r.owner != directory->owner())
                merged.emplace(r.key.name, RoomInfo{r.key.name, r.capacity, r.members});
        for (const auto& [name, room] : lobby.rooms)
            if (!shadowed.contains(RoomKey{lobby.game_version, name}) || !merged.contains(name))
                merged.insert_or_assign(name, RoomInfo{name, room->capacity(), std::int32_t(room->size())});
        std::vector<RoomInfo> all;
        all.reserve(merged.size());
        for (auto& [name, info] : merged)
            all.push_back(std::move(info));
        return all;
    }

    std::vector<ListedRoom> own_rooms() const
    {
        std::vector<ListedRoom> own;
        for (const auto& [version, lobby] : lobbies)
            for (const auto& [name, room] : lobby.rooms)
            {
                RoomKey key{version, name};
                if (!shadowed.contains(key))
                    own.push_back(ListedRoom{std::move(key), directory->owner(), {}, room->capacity(),
                                             std::int32_t(room->size())});
            }
        std::sort(own.begin(), own.end(), [](const ListedRoom& a, const ListedRoom& b) { return a.key < b.key; });
        return own;
    }

    void tick_directory()
    {
        DirectoryNews news = directory->poll();
        for (auto& [level, line] : news.lines)
            log.write(level, source, line);
        for (const ClaimAnswer& a : news.claims)
            answered(a);
        for (RoomKey& key : news.lost)
        {
            auto lobby = lobbies.find(key.game_version);
            if (lobby == lobbies.end() || !lobby->second.rooms.contains(key.name))
                continue;
            log.warning(source, base::format("room '%s' (game version %s) is also held by another process; its "
                                             "members stay here, new joins go there",
                                             key.name.c_str(), key.game_version.c_str()));
            shadowed.insert(std::move(key));
            lobby->second.dirty = true;
        }
        if (news.listing && *news.listing != listing)
        {
            listing = std::move(*news.listing);
            for (auto& [version, lobby] : lobbies)
                lobby.dirty = true;
        }
        // Member counts change often; the directory hears of them at the room-list rate at most.
        if (now - last_publish >= def.room_list_interval)
        {
            last_publish = now;
            std::vector<ListedRoom> own = own_rooms();
            if (own != published)
            {
                published = own;
                directory->publish(std::move(own));
            }
        }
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
        peer.lobby->game_version = m.game_version;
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
        if (peer.pending_join)
            return close(id, Cause::out_of_order, "JoinOrCreateRoom while another join is under way");
        if (m.name.empty() || m.name.size() > def.max_room_name || !printable(m.name))
        {
            count_refused(Cause::bad_room_name);
            send(id, JoinRefused{m.name, Cause::bad_room_name,
                                 base::format("a room name must be 1 to %zu printable bytes", def.max_room_name)});
            return;
        }
        if (directory && needs_claim(peer, m.name))
            return ask_directory(id, peer, m);
        join_here(id, peer, m);
    }

    void join_here(PeerId id, Peer& peer, const JoinOrCreateRoom& m)
    {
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
            count_refused(Cause::room_full);
            send(id, JoinRefused{m.name, Cause::room_full,
                                 base::format("room full (%zu members)", room.size())});
            return;
        }
        stop_listening(id, peer);
        peer.room = &room;
        peer.number = room.add(id);
        peer.token = make_resume_token();
        peer.events_taken = 0;
        lobby.dirty = true;
        std::span<const MemberNumber> numbers = room.numbers();
        send(id, RoomJoined{room.name(), room.capacity(), peer.number, room.master(),
                            std::vector<MemberNumber>(numbers.begin(), numbers.end()), peer.token});
        send_room(room, MemberEntered{peer.number}, id);
    }

    void handle(PeerId id, Peer& peer, const Resume& m)
    {
        if (peer.room)
            return close(id, Cause::out_of_order, "Resume inside a room");
        if (peer.pending_join)
            return close(id, Cause::out_of_order, "Resume while a join is under way");
        // One answer for every failure, so that a guess learns nothing about which part was wrong.
        auto refuse = [&] {
            log.info(source, base::format("%s could not resume member %d of room '%s'",
                                          peer_name(id, peer).c_str(), int(m.member),
                                          printable(m.room) ? m.room.c_str() : "(unprintable)"));
            count_refused(Cause::cannot_resume);
            send(id, ResumeRefused{Cause::cannot_resume, "no place is kept for that member"});
        };
        auto room_it = peer.lobby->rooms.find(m.room);
        if (room_it == peer.lobby->rooms.end())
            return refuse();
        Room& room = *room_it->second;
        const PeerId* current = room.find(m.member);
        if (!current)
            return refuse();
        std::vector<KeptMessage> backlog;
        std::uint32_t events_taken = 0;
        if (*current == 0)
        {
            auto h = held.find(HeldKey{&room, m.member});
            if (h == held.end() || h->second.given_up || !same_token(h->second.token, m.token))
                return refuse();
            backlog = std::move(h->second.backlog);
            events_taken = h->second.events_taken;
            held.erase(h);
        }
        else
        {
            // The old connection has not timed out yet (a phone that changed network): this one replaces it.
            PeerId old_id = *current;
            auto old = peers.find(old_id);
            if (old == peers.end() || old_id == id || !same_token(old->second.token, m.token))
                return refuse();
            events_taken = old->second.events_taken;
            old->second.room = nullptr;
            old->second.number = 0;
            room.detach(m.member);
            close(old_id, Cause::replaced, "replaced by a new connection of the same member");
        }
        stop_listening(id, peer);
        room.attach(m.member, id);
        peer.room = &room;
        peer.number = m.member;
        peer.token = m.token;
        peer.events_taken = events_taken;
        log.info(source, base::format("%s resumed member %d of room '%s'", peer_name(id, peer).c_str(),
                                      int(m.member), room.name().c_str()));
        send(id, Resumed{room.name(), m.member, room.master(), events_taken});
        for (const KeptMessage& k : backlog)
        {
            transport.send(id, control_channel, true, k.bytes);
            count_sent(k.kind, 1, k.bytes.size());
        }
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
        relay_event(id, peer, m.code, m.receivers, m.targets, m.reliable, m.content);
    }

    void relay_event(PeerId id, Peer& peer, std::uint8_t code, Receivers group, const std::vector<MemberNumber>& targets,
                     bool reliable, std::span<const std::uint8_t> content)
    {
        if (!peer.room)
            return close(id, Cause::out_of_order, "RaiseEvent outside a room");
        const Room& room = *peer.room;
        std::span<const PeerId> to;
        switch (group)
        {
        case Receivers::all: to = collect_receivers(room, 0); break;
        case Receivers::others: to = collect_receivers(room, id); break;
        case Receivers::list:
            receivers.clear();
            for (MemberNumber n : targets)
                if (const PeerId* p = room.find(n); p && *p != 0)
                    receivers.push_back(*p);
            std::sort(receivers.begin(), receivers.end());
            receivers.erase(std::unique(receivers.begin(), receivers.end()), receivers.end());
            to = receivers;
            break;
        }
        if (reliable)
            ++peer.events_taken;
        encode_event(peer.number, code, content, out);
        send_many(to, control_channel, reliable, MessageKind::event);
        // An unreliable event may be lost anyway; only reliable ones wait for a member that is away.
        if (room.held() > 0 && reliable)
            keep_for_held(room, group == Receivers::list ? &targets : nullptr, MessageKind::event);
        relayed(MessageKind::event);
    }

    void handle(PeerId id, Peer& peer, const SendStream& m) { relay_stream(id, peer, m.view_id, m.data); }

    void relay_stream(PeerId id, Peer& peer, std::int32_t view_id, std::span<const std::uint8_t> data)
    {
        if (!peer.room)
            return close(id, Cause::out_of_order, "SendStream outside a room");
        std::span<const PeerId> to = collect_receivers(*peer.room, id);
        encode_stream(peer.number, view_id, data, out);
        send_many(to, stream_channel, false, MessageKind::stream);
        relayed(MessageKind::stream);
    }

    /// A RaiseEvent or SendStream read in place, with the same checks as any decoded message.
    void take_raised(PeerId id, Peer& peer, std::uint8_t channel, std::size_t size)
    {
        const RaisedView& m = raised;
        Traffic& taken = counters.received[std::size_t(m.stream ? MessageKind::stream : MessageKind::event)];
        ++taken.messages;
        taken.bytes += size;
        const char* name = m.stream ? "SendStream" : "RaiseEvent";
        if (channel > stream_channel || (channel == stream_channel) != m.stream)
            return close(id, Cause::out_of_order, base::format("%s on channel %u", name, unsigned(channel)));
        if (!peer.lobby)
            return close(id, Cause::greeting_expected, std::string(name) + " before the greeting");
        if (m.stream)
            relay_stream(id, peer, m.view_id, m.payload);
        else
            relay_event(id, peer, m.code, m.receivers, raised_targets, m.reliable, m.payload);
    }

    void receive(PeerId id, std::uint8_t channel, std::span<const std::uint8_t> bytes)
    {
        auto it = peers.find(id);
        if (it == peers.end())
            return;
        Peer& peer = it->second;
        if (def.time_relays)
            mark_received();
        Traffic& rejected = counters.received[std::size_t(MessageKind::rejected)];
        if (now - peer.window_start >= 1.0)
        {
            peer.window_start = now;
            peer.window_count = 0;
        }
        if (++peer.window_count > def.max_messages_per_second)
        {
            ++rejected.messages;
            rejected.bytes += bytes.size();
            return close(id, Cause::rate_limited,
                         base::format("more than %u messages in one second", def.max_messages_per_second));
        }
        if (bytes.size() > def.max_message_bytes)
        {
            ++rejected.messages;
            rejected.bytes += bytes.size();
            return close(id, Cause::too_large,
                         base::format("message of %zu bytes is over the limit of %zu", bytes.size(),
                                      def.max_message_bytes));
        }
        // Nearly everything in a match is an event or a stream to relay: read in place, without allocating.
        if (read_raised(bytes, raised, raised_targets, limits))
            return take_raised(id, peer, channel, bytes.size());
        auto decoded = decode_client_message(bytes, limits);
        if (!decoded)
        {
            ++rejected.messages;
            rejected.bytes += bytes.size();
            return close(id, Cause::malformed, decoded.error().text());
        }
        const ClientMessage& m = decoded.value();
        Traffic& taken = counters.received[std::size_t(kind_of(m))];
        ++taken.messages;
        taken.bytes += bytes.size();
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
            last_limit_line = t;
        }
        while (!greeting_due.empty() && greeting_due.front().first <= now)
        {
            PeerId id = greeting_due.front().second;
            greeting_due.pop_front();
            auto it = peers.find(id);
            if (it != peers.end() && !it->second.lobby)
                close(id, Cause::greeting_late,
                      base::format("no greeting within %g s of connecting", def.greeting_timeout));
        }
        settle();
        if (directory)
            tick_directory();
        if (tally.any && now - last_limit_line >= def.limit_log_interval)
        {
            log.warning(source, tally.summary(now - last_limit_line));
            last_limit_line = now;
        }
        else if (!tally.any)
            last_limit_line = now;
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
                                          s.rooms, s.members, s.peers, double(s.messages_in - status_in) / elapsed,
                                          double(s.messages_out - status_out) / elapsed));
            last_status = now;
            status_in = s.messages_in;
            status_out = s.messages_out;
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
        s.messages_in = total_messages(counters.received);
        s.messages_out = total_messages(counters.sent);
        s.held = held.size();
        for (const auto& [key, h] : held)
            if (!h.given_up)
                s.kept_bytes += h.backlog_bytes;
        std::copy(std::begin(tally.total), std::end(tally.total), std::begin(s.limits));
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
        s.tally.note(Limit::server_full, source_of(address));
        encode_into(ServiceMessage(Closing{Cause::server_full, std::string(describe(Cause::server_full))}), s.out);
        s.transport.send(peer, control_channel, true, s.out);
        s.count_sent(MessageKind::control, 1, s.out.size());
        s.count_closed(Cause::server_full);
        s.transport.close(peer, Cause::server_full);
        return;
    }
    auto [it, inserted] = s.peers.try_emplace(peer);
    ARENA_ASSERT(inserted, "transport reused a peer id");
    it->second.address = std::string(address);
    it->second.window_start = s.now;
    s.greeting_due.emplace_back(s.now + s.def.greeting_timeout, peer);
    s.log.info(source, s.peer_name(peer, it->second) + " connected");
}

void RoomService::receive(PeerId peer, std::uint8_t channel, std::span<const std::uint8_t> bytes)
{
    state_->receive(peer, channel, bytes);
    state_->settle();
}

void RoomService::disconnect(PeerId peer, Cause cause)
{
    State& s = *state_;
    auto it = s.peers.find(peer);
    if (it == s.peers.end())
        return;
    s.log.info(source, s.peer_name(peer, it->second) + " disconnected: " + std::string(describe(cause)));
    // A client's own reason for leaving is not taken into the figures: a peer could pose as any service cause.
    s.count_closed(cause == Cause::timeout ? Cause::timeout : Cause::left);
    // Only a connection that went silent may come back; one that left, left.
    s.forget(it, cause == Cause::timeout);
    s.settle();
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
    s.settle();
}

void RoomService::close(PeerId peer, Cause cause, std::string_view text)
{
    state_->close(peer, cause, std::string(text));
    state_->settle();
}

void RoomService::use_directory(Directory& directory)
{
    ARENA_ASSERT(state_->peers.empty(), "the directory is set before the service takes connections");
    state_->directory = &directory;
}

bool RoomService::waiting_on_directory() const
{
    return state_->directory && !state_->claims.empty();
}

void RoomService::note_limit(Limit limit, std::uint64_t source)
{
    state_->tally.note(limit, source);
}

ServiceStats RoomService::stats() const
{
    return state_->stats();
}

const ServiceCounters& RoomService::counters() const
{
    return state_->counters;
}

std::vector<VersionLoad> RoomService::load_by_version() const
{
    std::vector<VersionLoad> load;
    for (const auto& [version, lobby] : state_->lobbies)
    {
        if (lobby.rooms.empty())
            continue;
        VersionLoad v{version, lobby.rooms.size(), 0, 0};
        for (const auto& [name, room] : lobby.rooms)
        {
            v.members += room->size();
            v.away += room->held();
        }
        load.push_back(std::move(v));
    }
    std::sort(load.begin(), load.end(),
              [](const VersionLoad& a, const VersionLoad& b) { return a.game_version < b.game_version; });
    return load;
}

const ServiceDef& RoomService::def() const
{
    return state_->def;
}

} // namespace service
