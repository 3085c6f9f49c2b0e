// The client side of an ENet connection to the room service.
#include "service/enet_link.h"

#include "base/log.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

namespace service
{

namespace
{

// A client accepts bigger messages than it may send: a full room list can be long.
constexpr std::size_t max_received_bytes = 1 << 20;
// ENet's own timeout only catches a path that carries the service's datagrams to us but not ours to it.
constexpr enet_uint32 one_way_timeout_ms = 15000;

} // namespace

struct EnetLink::Impl
{
    EnetLinkDef def;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    LinkState state = LinkState::connecting;
    Cause cause = Cause::none;
    std::string text;
    std::chrono::steady_clock::time_point deadline;
    std::vector<LinkMessage> received;
    /// Datagrams from the service's address, counted as they come off the socket (acknowledgements and pings
    /// included), and when the count last moved.
    std::uint64_t heard = 0;
    std::uint64_t heard_seen = 0;
    std::chrono::steady_clock::time_point last_heard;

    ~Impl()
    {
        if (host)
            enet_host_destroy(host);
    }

    std::string where() const { return def.host + ":" + std::to_string(def.port); }

    // Sees every datagram before ENet does; only the service's address counts as hearing from it.
    static int ENET_CALLBACK intercept(ENetHost* h, ENetEvent*)
    {
        ENetPeer& p = h->peers[0];
        if (p.data && h->receivedAddress.host == p.address.host && h->receivedAddress.port == p.address.port)
            ++static_cast<Impl*>(p.data)->heard;
        return 0;
    }

    void close(Cause c, std::string t)
    {
        state = LinkState::closed;
        cause = c;
        text = std::move(t);
        peer = nullptr;
    }

    void handle(const ENetEvent& ev)
    {
        switch (ev.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            state = LinkState::connected;
            last_heard = std::chrono::steady_clock::now();
            // A lost connection is one the service has gone silent on (see poll()). ENet's own rule, a
            // reliable message unacknowledged for so long, cannot tell a dead path from a lossy one: its
            // retransmissions back off (0.3, 0.6, 1.2 s... at 200 ms round trip), so two losses in a row leave
            // 2 s without an acknowledgement while the service's own pings still get through; and it judges
            // before it reads what waited in the socket, so a long frame looks like a dead service.
            enet_peer_timeout(peer, 0, one_way_timeout_ms, one_way_timeout_ms);
            enet_peer_ping_interval(peer, std::max<enet_uint32>(def.keep_alive_ms, 50));
            break;
        case ENET_EVENT_TYPE_RECEIVE:
        {
            const std::uint8_t* data = ev.packet->data;
            received.push_back(LinkMessage{ev.channelID, Bytes(data, data + ev.packet->dataLength)});
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            if (ev.data != 0)
                close(ev.data <= 255 ? Cause(ev.data) : Cause::none,
                      "closed by the service: " + std::string(describe(Cause(ev.data <= 255 ? ev.data : 0))));
            else if (state == LinkState::connected)
                close(Cause::timeout, "lost the connection to " + where());
            else
                close(Cause::timeout, "could not reach " + where());
            break;
        case ENET_EVENT_TYPE_NONE: break;
        }
    }
};

base::Result<std::unique_ptr<EnetLink>> EnetLink::connect(const EnetLinkDef& def)
{
    auto impl = std::make_unique<Impl>();
    impl->def = def;
    if (enet_initialize() != 0)
        return base::Error{impl->where(), "", "ENet could not be initialised"};
    ENetAddress address{};
    address.port = def.port;
    if (enet_address_set_host(&address, def.host.c_str()) != 0)
        return base::Error{impl->where(), "", "host name does not resolve"};
    impl->host = enet_host_create(nullptr, 1, channel_count, 0, 0);
    if (!impl->host)
        return base::Error{impl->where(), "", "cannot create a UDP socket"};
    impl->host->maximumPacketSize = max_received_bytes;
    impl->host->maximumWaitingData = max_received_bytes * 2;
    impl->peer = enet_host_connect(impl->host, &address, channel_count, 0);
    if (!impl->peer)
        return base::Error{impl->where(), "", "cannot start connecting"};
    impl->peer->data = impl.get();
    impl->host->intercept = &EnetLink::Impl::intercept;
    impl->deadline = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(std::max(def.connect_timeout_s, 0.0)));
    enet_host_flush(impl->host);
    return std::unique_ptr<EnetLink>(new EnetLink(std::move(impl)));
}

EnetLink::EnetLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EnetLink::~EnetLink()
{
    disconnect();
}

bool EnetLink::send(std::uint8_t channel, std::span<const std::uint8_t> bytes)
{
    return send(channel, channel == control_channel, bytes);
}

bool EnetLink::send(std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes)
{
    Impl& s = *impl_;
    if (s.state != LinkState::connected || channel >= channel_count)
        return false;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet)
        return false;
    if (enet_peer_send(s.peer, channel, packet) < 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void EnetLink::flush()
{
    if (impl_->state != LinkState::closed)
        enet_host_flush(impl_->host);
}

std::span<const LinkMessage> EnetLink::poll(int timeout_ms)
{
    Impl& s = *impl_;
    s.received.clear();
    if (s.state == LinkState::closed)
        return s.received;
    ENetEvent ev;
    int r = enet_host_service(s.host, &ev, enet_uint32(std::max(timeout_ms, 0)));
    while (r > 0)
    {
        s.handle(ev);
        if (s.state == LinkState::closed)
            break;
        r = enet_host_service(s.host, &ev, 0);
    }
    auto now = std::chrono::steady_clock::now();
    // Judged after the socket is drained: what the service sent during a long frame still counts.
    if (s.heard != s.heard_seen)
    {
        s.heard_seen = s.heard;
        s.last_heard = now;
    }
    if (s.state == LinkState::connected && now - s.last_heard >= std::chrono::milliseconds(s.def.peer_timeout_ms))
    {
        enet_peer_reset(s.peer);
        s.close(Cause::timeout, base::format("lost the connection to %s (nothing heard for %g s)",
                                             s.where().c_str(), s.def.peer_timeout_ms / 1000.0));
        return s.received;
    }
    if (s.state == LinkState::connecting && now >= s.deadline)
    {
        enet_peer_reset(s.peer);
        s.close(Cause::timeout, base::format("could not reach %s within %g s", s.where().c_str(),
                                             s.def.connect_timeout_s));
    }
    return s.received;
}

LinkState EnetLink::state() const
{
    return impl_->state;
}

Cause EnetLink::close_cause() const
{
    return impl_->cause;
}

const std::string& EnetLink::close_text() const
{
    return impl_->text;
}

void EnetLink::disconnect()
{
    Impl& s = *impl_;
    if (s.state == LinkState::closed)
        return;
    // Sent once, unreliably; if it is lost the service times the peer out instead.
    enet_peer_disconnect_now(s.peer, enet_uint32(Cause::left));
    s.close(Cause::left, "disconnected");
}

} // namespace service
