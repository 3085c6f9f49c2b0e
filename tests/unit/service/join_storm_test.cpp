// 800 members joining at once over real UDP, at the default limits: everyone gets in, and the service's socket
// holds the burst while the loop works through it, so the kernel drops nothing (its drop counter for the socket
// is read before and after).
#include "service/enet_server.h"
#include "service/socket_buffers.h"

#include <gtest/gtest.h>

#include <enet/enet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace service
{
namespace
{

constexpr std::size_t members = 800;
constexpr std::size_t per_room = 8;
// A few client hosts with many connections each, so that every connect and greeting leaves within a
// millisecond or two: one flush sends a datagram per connection.
constexpr std::size_t client_hosts = 8;

/// Whether this process may have a socket buffer of `bytes` at all (net.core.rmem_max, or the capability to pass
/// it); without it the storm cannot be held and there is nothing to check.
bool kernel_grants(std::size_t bytes)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    SocketBuffers got = raise_socket_buffers(fd, bytes);
    ::close(fd);
    return got.receive >= bytes;
}

struct StormClient
{
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;
    std::size_t joined = 0;

    ~StormClient()
    {
        if (host)
            enet_host_destroy(host);
    }

    void handle(const ENetEvent& ev, std::size_t first_member)
    {
        if (ev.type == ENET_EVENT_TYPE_CONNECT)
        {
            auto k = std::size_t(reinterpret_cast<std::uintptr_t>(ev.peer->data));
            std::string room = "room" + std::to_string((first_member + k) / per_room);
            for (const Bytes& b : {encode(ClientMessage(Hello{protocol_version, "1"})),
                                   encode(ClientMessage(JoinOrCreateRoom{room, std::uint8_t(per_room)}))})
                enet_peer_send(ev.peer, control_channel, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        }
        else if (ev.type == ENET_EVENT_TYPE_RECEIVE)
        {
            auto m = decode_service_message({ev.packet->data, ev.packet->dataLength});
            if (m.ok() && std::holds_alternative<RoomJoined>(m.value()))
                ++joined;
            enet_packet_destroy(ev.packet);
        }
    }
};

TEST(JoinStorm, EightHundredMembersJoiningAtOnceAllGetInAndLoseNoDatagramToTheKernel)
{
    EnetServerDef def;
    def.port = 0;
    if (!kernel_grants(def.socket_buffer_bytes))
        GTEST_SKIP() << "the kernel caps socket buffers below " << def.socket_buffer_bytes
                     << " bytes here (net.core.rmem_max)";
    // Every member comes from 127.0.0.1 here, where a real storm comes from 800 addresses. The other limits are
    // the defaults: 800 handshakes at once are more than the half-open cap, and the ones over it must come in
    // on their retry instead of being pushed out half done.
    def.peers_per_address = members;
    def.connects_per_address = 100000;
    base::Log log;
    log.set_level(base::LogLevel::warning);
    auto created = EnetServer::create(def, log);
    ASSERT_TRUE(created.ok()) << created.error().text();
    std::unique_ptr<EnetServer> server = std::move(created.value());
    EXPECT_GE(server->socket_buffers().receive, def.socket_buffer_bytes);
    auto before = kernel_drops(server->port());
    ASSERT_TRUE(before.has_value()) << "no /proc/net/udp line for port " << server->port();

    std::atomic<bool> stop{false};
    std::thread serving([&] { server->run(stop); });

    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = server->port();
    std::vector<std::unique_ptr<StormClient>> clients;
    for (std::size_t c = 0; c < client_hosts; ++c)
    {
        auto client = std::make_unique<StormClient>();
        client->host = enet_host_create(nullptr, members / client_hosts, channel_count, 0, 0);
        ASSERT_NE(client->host, nullptr);
        for (std::size_t k = 0; k < members / client_hosts; ++k)
        {
            ENetPeer* p = enet_host_connect(client->host, &to, channel_count, 0);
            ASSERT_NE(p, nullptr);
            p->data = reinterpret_cast<void*>(k);
            client->peers.push_back(p);
        }
        clients.push_back(std::move(client));
    }
    for (auto& c : clients) // the storm: 800 connects within a millisecond or two
        enet_host_flush(c->host);

    std::size_t joined = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (joined < members && std::chrono::steady_clock::now() < deadline)
    {
        joined = 0;
        for (std::size_t c = 0; c < clients.size(); ++c)
        {
            ENetEvent ev;
            while (enet_host_service(clients[c]->host, &ev, 1) > 0)
                clients[c]->handle(ev, c * (members / client_hosts));
            joined += clients[c]->joined;
        }
    }
    auto after = kernel_drops(server->port());
    stop = true;
    serving.join();

    EXPECT_EQ(joined, members);
    EXPECT_EQ(server->service().stats().members, members);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after - *before, 0u) << "datagrams the kernel dropped on the service's socket";
}

} // namespace
} // namespace service
