// The ENet host around RoomService: peers become PeerIds, packets become receive() calls, and back.
#include "service/enet_server.h"

#include "enet/address_text.h"

#include <enet/enet.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace service
{

namespace
{

constexpr std::string_view source = "service";
// ENet's own ceiling on peers per host.
constexpr std::size_t enet_peer_ceiling = 4095;
// Bounds one poll so that a flood cannot starve the clock (room lists, status, rate windows).
constexpr int max_events_per_poll = 20000;
// A handshake younger than this is not pushed out at the half-open cap: a real client over a slow mobile link
// still answers within it, and ENet's first connect retry comes later than it.
constexpr double young_handshake_s = 0.25;

/// True for a datagram that opens a connection: sent to no peer yet, its first command a connect.
bool is_connect_datagram(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return false;
    std::uint16_t peer_field = 0;
    std::memcpy(&peer_field, data, 2);
    peer_field = ntohs(peer_field);
    auto peer_id = std::uint16_t(peer_field & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
    if (peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID)
        return false;
    std::size_t header = (peer_field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    return size > header && (data[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

/// Bytes ENet still holds for a peer: queued, and sent but not acknowledged.
std::size_t queued_bytes(ENetPeer& peer)
{
    std::size_t total = 0;
    for (ENetList* list : {&peer.outgoingCommands, &peer.sentReliableCommands, &peer.sentUnreliableCommands})
        for (ENetListIterator i = enet_list_begin(list); i != enet_list_end(list); i = enet_list_next(i))
        {
            const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(i);
            if (command->packet)
                total += command->fragmentLength;
        }
    return total;
}

void log_socket_buffers(base::Log& log, const SocketBuffers& got, std::size_t asked)
{
    std::string line = base::format("socket buffers: receive %zu KiB, send %zu KiB", got.receive / 1024,
                                    got.send / 1024);
    if (got.receive >= asked && got.send >= asked)
        log.info(source, line);
    else
        log.warning(source, line + base::format(" of %zu KiB asked: the kernel caps them (net.core.rmem_max and "
                                                "wmem_max); a join storm may lose datagrams",
                                                asked / 1024));
}

} // namespace

struct EnetServer::Impl final : Transport
{
    struct Connection
    {
        ENetPeer* peer;
        enet_uint32 address; // IP address it counts against for --peers-per-address
        std::size_t queued = 0;     // upper bound of what ENet holds for it: measured, plus sent since
        std::size_t next_check = 0; // measure again once `queued` passes this
        bool slow = false;          // over the cap; closed once the service call in progress is done
    };
    /// What is known of the handshake in a peer slot, by slot index.
    struct Handshake
    {
        enet_uint32 connect_id = 0;
        double since = -1; // < 0: the slot holds no handshake
    };
    struct AddressWindow
    {
        double start = 0;
        std::uint32_t count = 0;
    };

    EnetServerDef def;
    base::Log& log;
    ENetHost* host = nullptr;
    std::unique_ptr<RoomService> service;
    std::unordered_map<PeerId, Connection> peers;
    std::vector<PeerId> slow;
    std::vector<Handshake> handshakes;
    std::unordered_map<enet_uint32, AddressWindow> connect_windows;
    std::unordered_map<enet_uint32, std::size_t> per_address; // connections handed to the service, by address
    PeerId next_id = 1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool socket_error_logged = false;
    SocketBuffers buffers;

    // ENet's intercept callback is given the host and nothing else, so the server being polled on this thread
    // is found here; it is set only while this thread is inside enet_host_service.
    static thread_local Impl* polling;

    Impl(const EnetServerDef& d, base::Log& l) : def(d), log(l) {}

    ~Impl() override
    {
        if (host)
            enet_host_destroy(host);
    }

    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    int service_host(ENetEvent* ev, enet_uint32 timeout_ms)
    {
        polling = this;
        int r = enet_host_service(host, ev, timeout_ms);
        polling = nullptr;
        return r;
    }

    // ---- connect floods ----

    static int ENET_CALLBACK intercept(ENetHost* h, ENetEvent*)
    {
        Impl* self = polling;
        if (!self || self->host != h || !is_connect_datagram(h->receivedData, h->receivedDataLength))
            return 0;
        return self->admit_connect(h->receivedAddress.host) ? 0 : 1;
    }

    // A forged connect costs the sender one datagram and us a peer slot for as long as the handshake may take,
    // so attempts are rationed per address, and unfinished handshakes are few and short-lived.
    bool admit_connect(enet_uint32 address)
    {
        double now = seconds();
        AddressWindow& w = connect_windows[address];
        if (now - w.start >= 1.0)
            w = {now, 0};
        if (++w.count > def.connects_per_address)
        {
            service->note_limit(Limit::connect_rate, address);
            return false;
        }
        std::size_t open = 0;
        double oldest_since = 0;
        ENetPeer* oldest = scan_handshakes(now, open, oldest_since);
        if (open >= def.max_half_open && oldest)
        {
            // Every handshake is young: in a join storm they are real clients a round trip from done, and pushing
            // one out would leave that client believing it is connected. The newcomer is dropped instead; its
            // ENet retries the connect half a second later.
            if (now - oldest_since < young_handshake_s)
            {
                service->note_limit(Limit::half_open, address);
                return false;
            }
            // The oldest is the likeliest forgery: a real client answers within a round trip.
            service->note_limit(Limit::half_open, oldest->address.host);
            enet_peer_reset(oldest);
        }
        return true;
    }

    /// Resets handshakes past their deadline; returns the oldest one left (and when it began) and counts them in
    /// `open`.
    ENetPeer* scan_handshakes(double now, std::size_t& open, double& oldest_since)
    {
        ENetPeer* oldest = nullptr;
        oldest_since = 0;
        double deadline = def.handshake_timeout_ms / 1000.0;
        for (std::size_t i = 0; i < host->peerCount; ++i)
        {
            ENetPeer& p = host->peers[i];
            Handshake& hs = handshakes[i];
            if (p.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT)
            {
                hs.since = -1;
                continue;
            }
            if (hs.since < 0 || hs.connect_id != p.connectID)
                hs = {p.connectID, now};
            if (now - hs.since >= deadline)
            {
                service->note_limit(Limit::handshake_late, p.address.host);
                enet_peer_reset(&p);
                hs.since = -1;
                continue;
            }
            ++open;
            if (!oldest || hs.since < oldest_since)
            {
                oldest = &p;
                oldest_since = hs.since;
            }
        }
        return oldest;
    }

    void forget_old_windows(double now)
    {
        // Spoofed sources would grow this without end; entries of past seconds say nothing any more.
        if (connect_windows.size() > 4096)
            std::erase_if(connect_windows, [&](const auto& e) { return now - e.second.start >= 1.0; });
    }

    // ---- connections per address ----

    void forget(std::unordered_map<PeerId, Connection>::iterator it)
    {
        auto from = per_address.find(it->second.address);
        if (from != per_address.end() && --from->second == 0)
            per_address.erase(from);
        peers.erase(it);
    }

    // ENet's own per-address cap ignores a connect silently, and the client then waits for a timeout; so the
    // handshake is let through and the connection is told why it ends, as "server full" is.
    void refuse(ENetPeer& peer, Cause cause)
    {
        Bytes closing = encode(ServiceMessage(Closing{cause, std::string(describe(cause))}));
        if (ENetPacket* packet = make_packet(true, closing); packet && enet_peer_send(&peer, control_channel, packet) < 0)
            enet_packet_destroy(packet);
        enet_peer_disconnect_later(&peer, enet_uint32(cause));
    }

    // ---- slow readers ----

    /// Counts what is queued for a peer; false once it is over the cap (it is then closed after this call).
    bool may_queue(PeerId id, Connection& c, std::size_t bytes)
    {
        if (c.slow)
            return false;
        c.queued += bytes;
        if (c.queued <= c.next_check)
            return true;
        // Walking ENet's lists is linear, so it is done only when the running bound passes the cap, and then
        // not again before another eighth of the cap was sent.
        c.queued = service::queued_bytes(*c.peer) + bytes;
        std::size_t cap = def.service.max_queued_bytes;
        if (c.queued > cap)
        {
            c.slow = true;
            slow.push_back(id);
            return false;
        }
        c.next_check = std::max(cap, c.queued + cap / 8);
        return true;
    }

    void close_slow_readers()
    {
        while (!slow.empty())
        {
            PeerId id = slow.back();
            slow.pop_back();
            if (auto it = peers.find(id); it != peers.end())
                service->close(id, Cause::slow_reader,
                               base::format("more than %zu bytes waiting to be sent to it",
                                            def.service.max_queued_bytes));
        }
    }

    static ENetPacket* make_packet(bool reliable, std::span<const std::uint8_t> bytes)
    {
        return enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    }

    void send(PeerId id, std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes) override
    {
        auto it = peers.find(id);
        if (it == peers.end() || !may_queue(id, it->second, bytes.size()))
            return;
        ENetPacket* packet = make_packet(reliable, bytes);
        if (packet && enet_peer_send(it->second.peer, channel, packet) < 0)
            enet_packet_destroy(packet);
    }

    void send_many(std::span<const PeerId> ids, std::uint8_t channel, bool reliable,
                   std::span<const std::uint8_t> bytes) override
    {
        // One packet shared by every receiver: ENet counts references and frees it after the last send.
        ENetPacket* packet = make_packet(reliable, bytes);
        if (!packet)
            return;
        for (PeerId id : ids)
        {
            auto it = peers.find(id);
            if (it != peers.end() && may_queue(id, it->second, bytes.size()))
                enet_peer_send(it->second.peer, channel, packet);
        }
        if (packet->referenceCount == 0)
            enet_packet_destroy(packet);
    }

    void close(PeerId id, Cause cause) override
    {
        auto it = peers.find(id);
        if (it == peers.end())
            return;
        // A slow reader's queue is what must go, at once; anyone else still gets the Closing queued just before.
        if (it->second.slow)
            enet_peer_disconnect_now(it->second.peer, enet_uint32(cause));
        else
            enet_peer_disconnect_later(it->second.peer, enet_uint32(cause));
        forget(it);
    }

    void handle(const ENetEvent& ev)
    {
        switch (ev.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            enet_peer_timeout(ev.peer, 0, std::min<enet_uint32>(def.peer_timeout_ms, 5000), def.peer_timeout_ms);
            enet_uint32 address = ev.peer->address.host;
            std::size_t& from = per_address[address];
            if (from >= def.peers_per_address)
            {
                // No id: whatever it still sends is dropped, and its disconnect concerns nobody.
                ev.peer->data = nullptr;
                service->note_limit(Limit::address_full, address);
                refuse(*ev.peer, Cause::address_full);
                break;
            }
            ++from;
            PeerId id = next_id++;
            ev.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
            peers.emplace(id, Connection{ev.peer, address, 0, def.service.max_queued_bytes});
            service->connect(id, detail::address_text(ev.peer->address));
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            auto id = PeerId(reinterpret_cast<std::uintptr_t>(ev.peer->data));
            if (id != 0)
                service->receive(id, ev.channelID,
                                 std::span<const std::uint8_t>(ev.packet->data, ev.packet->dataLength));
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            auto id = PeerId(reinterpret_cast<std::uintptr_t>(ev.peer->data));
            ev.peer->data = nullptr;
            if (id == 0)
                break;
            if (auto it = peers.find(id); it != peers.end())
                forget(it);
            // ENet reports a timeout with data 0; our clients send their cause when they leave.
            Cause cause = ev.data == 0 ? Cause::timeout : ev.data <= 255 ? Cause(ev.data) : Cause::left;
            service->disconnect(id, cause);
            break;
        }
        case ENET_EVENT_TYPE_NONE: break;
        }
    }

    void poll(int timeout_ms)
    {
        ENetEvent ev;
        // A join waiting for the directory is answered on this thread: look again within a millisecond.
        if (service->waiting_on_directory())
            timeout_ms = std::min(timeout_ms, 1);
        int r = service_host(&ev, enet_uint32(std::max(timeout_ms, 0)));
        for (int n = 0; r > 0 && n < max_events_per_poll; ++n)
        {
            handle(ev);
            close_slow_readers();
            r = service_host(&ev, 0);
        }
        if (r > 0)
        {
            handle(ev);
            close_slow_readers();
        }
        if (r < 0 && !socket_error_logged)
        {
            log.warning(source, "socket error while polling the host; continuing");
            socket_error_logged = true;
        }
        double now = seconds();
        std::size_t open = 0;
        double oldest_since = 0;
        scan_handshakes(now, open, oldest_since);
        forget_old_windows(now);
        service->tick(now);
        close_slow_readers();
        enet_host_flush(host);
    }
};

base::Result<std::unique_ptr<EnetServer>> EnetServer::create(const EnetServerDef& def, base::Log& log)
{
    std::string where = def.bind + ":" + std::to_string(def.port);
    if (enet_initialize() != 0)
        return base::Error{where, "", "ENet could not be initialised"};
    ENetAddress address{};
    address.port = def.port;
    if (def.bind == "*" || def.bind == "0.0.0.0")
        address.host = ENET_HOST_ANY;
    else if (enet_address_set_host(&address, def.bind.c_str()) != 0)
        return base::Error{where, "", "not a usable address"};

    auto impl = std::make_unique<Impl>(def, log);
    // Room above the connection limit so that the service itself can tell extra clients "server full".
    std::size_t peer_slots = std::min(def.service.max_connections + 16, enet_peer_ceiling);
    impl->host = enet_host_create(&address, peer_slots, channel_count, 0, 0);
    if (!impl->host)
        return base::Error{where, "", "cannot bind (is the port in use?)"};
    // Larger packets are dropped by ENet unread; between the two limits the service closes the sender.
    impl->host->maximumPacketSize = def.service.max_message_bytes * 2;
    impl->host->maximumWaitingData = std::max(def.max_waiting_bytes, def.service.max_message_bytes * 4);
    // The per-address limit is the server's own (see refuse()); the connect rate and the half-open cap bound
    // what one address can hold in slots that are not connections yet.
    impl->host->duplicatePeers = enet_peer_ceiling;
    impl->host->intercept = &Impl::intercept;
    impl->handshakes.resize(impl->host->peerCount);
    impl->service = std::make_unique<RoomService>(def.service, *impl, log);

    ENetAddress bound{};
    enet_socket_get_address(impl->host->socket, &bound);
    log.info(source, base::format("listening on %s:%u (protocol %u)", def.bind.c_str(), unsigned(bound.port),
                                  protocol_version));
    if (def.socket_buffer_bytes > 0)
    {
        impl->buffers = raise_socket_buffers(impl->host->socket, def.socket_buffer_bytes);
        log_socket_buffers(log, impl->buffers, def.socket_buffer_bytes);
    }
    else
        impl->buffers = service::socket_buffers(impl->host->socket);
    return std::unique_ptr<EnetServer>(new EnetServer(std::move(impl)));
}

EnetServer::EnetServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EnetServer::~EnetServer()
{
    impl_->service->close_all(Cause::shutting_down);
    enet_host_flush(impl_->host);
    // A short grace so that the Closing messages and disconnects reach the clients.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until && impl_->host->connectedPeers > 0)
    {
        ENetEvent ev;
        if (impl_->service_host(&ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(ev.packet);
    }
    impl_->log.info(source, "stopped");
}

std::uint16_t EnetServer::port() const
{
    ENetAddress bound{};
    enet_socket_get_address(impl_->host->socket, &bound);
    return bound.port;
}

void EnetServer::poll(int timeout_ms)
{
    impl_->poll(timeout_ms);
}

void EnetServer::run(const std::atomic<bool>& stop)
{
    while (!stop.load(std::memory_order_relaxed))
        impl_->poll(20);
}

void EnetServer::use_directory(Directory& directory)
{
    impl_->service->use_directory(directory);
}

const RoomService& EnetServer::service() const
{
    return *impl_->service;
}

std::size_t EnetServer::queued_bytes() const
{
    std::size_t total = 0;
    for (const auto& [id, connection] : impl_->peers)
        total += service::queued_bytes(*connection.peer);
    return total;
}

SocketBuffers EnetServer::socket_buffers() const
{
    return impl_->buffers;
}

thread_local EnetServer::Impl* EnetServer::Impl::polling = nullptr;

struct EmbeddedServer::Impl
{
    base::Log log;
    std::unique_ptr<EnetServer> server;
    std::atomic<bool> stop{false};
    std::thread thread;
};

base::Result<std::unique_ptr<EmbeddedServer>> EmbeddedServer::start(const EnetServerDef& def,
                                                                         base::Log::Sink sink)
{
    auto impl = std::make_unique<Impl>();
    if (sink)
        impl->log.set_sink(std::move(sink));
    auto server = EnetServer::create(def, impl->log);
    if (!server)
        return server.error();
    impl->server = std::move(server.value());
    std::uint16_t port = impl->server->port();
    Impl* p = impl.get();
    impl->thread = std::thread([p] { p->server->run(p->stop); });
    return std::unique_ptr<EmbeddedServer>(new EmbeddedServer(std::move(impl), port));
}

EmbeddedServer::EmbeddedServer(std::unique_ptr<Impl> impl, std::uint16_t port) : impl_(std::move(impl)), port_(port)
{
}

EmbeddedServer::~EmbeddedServer()
{
    impl_->stop.store(true);
    impl_->thread.join();
    impl_->server.reset();
}

} // namespace service
