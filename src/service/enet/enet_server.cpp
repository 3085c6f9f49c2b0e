// The ENet host around RoomService: peers become PeerIds, packets become receive() calls, and back.
#include "service/enet_server.h"

#include "enet/address_text.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>

namespace service
{

namespace
{

constexpr std::string_view source = "service";
// ENet's own ceiling on peers per host.
constexpr std::size_t enet_peer_ceiling = 4095;
// Bounds one poll so that a flood cannot starve the clock (room lists, status, rate windows).
constexpr int max_events_per_poll = 20000;

} // namespace

struct EnetServer::Impl final : Transport
{
    EnetServerDef def;
    base::Log& log;
    ENetHost* host = nullptr;
    std::unique_ptr<RoomService> service;
    std::unordered_map<PeerId, ENetPeer*> peers;
    PeerId next_id = 1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool socket_error_logged = false;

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

    static ENetPacket* make_packet(bool reliable, std::span<const std::uint8_t> bytes)
    {
        return enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    }

    void send(PeerId id, std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes) override
    {
        auto it = peers.find(id);
        if (it == peers.end())
            return;
        ENetPacket* packet = make_packet(reliable, bytes);
        if (packet && enet_peer_send(it->second, channel, packet) < 0)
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
            if (it != peers.end())
                enet_peer_send(it->second, channel, packet);
        }
        if (packet->referenceCount == 0)
            enet_packet_destroy(packet);
    }

    void close(PeerId id, Cause cause) override
    {
        auto it = peers.find(id);
        if (it == peers.end())
            return;
        // Later: the Closing message queued just before still goes out first.
        enet_peer_disconnect_later(it->second, enet_uint32(cause));
        peers.erase(it);
    }

    void handle(const ENetEvent& ev)
    {
        switch (ev.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            PeerId id = next_id++;
            ev.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
            enet_peer_timeout(ev.peer, 0, std::min<enet_uint32>(def.peer_timeout_ms, 5000), def.peer_timeout_ms);
            peers.emplace(id, ev.peer);
            service->connect(id, detail::address_text(ev.peer->address));
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            auto id = PeerId(reinterpret_cast<std::uintptr_t>(ev.peer->data));
            service->receive(id, ev.channelID, std::span<const std::uint8_t>(ev.packet->data, ev.packet->dataLength));
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            auto id = PeerId(reinterpret_cast<std::uintptr_t>(ev.peer->data));
            ev.peer->data = nullptr;
            peers.erase(id);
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
        int r = enet_host_service(host, &ev, enet_uint32(std::max(timeout_ms, 0)));
        for (int n = 0; r > 0 && n < max_events_per_poll; ++n)
        {
            handle(ev);
            r = enet_host_service(host, &ev, 0);
        }
        if (r > 0)
            handle(ev);
        if (r < 0 && !socket_error_logged)
        {
            log.warning(source, "socket error while polling the host; continuing");
            socket_error_logged = true;
        }
        service->tick(seconds());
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
    impl->host->duplicatePeers = std::max<std::size_t>(def.peers_per_address, 1);
    impl->service = std::make_unique<RoomService>(def.service, *impl, log);

    ENetAddress bound{};
    enet_socket_get_address(impl->host->socket, &bound);
    log.info(source, base::format("listening on %s:%u (protocol %u)", def.bind.c_str(), unsigned(bound.port),
                                      protocol_version));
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
        if (enet_host_service(impl_->host, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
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

const RoomService& EnetServer::service() const
{
    return *impl_->service;
}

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
