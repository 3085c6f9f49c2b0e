// The service's protections over real UDP on 127.0.0.1: forged connect floods, silent connections and peers
// that never read, with the server polled on the test's own thread.
#include "service/enet_link.h"
#include "service/enet_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace service
{
namespace
{

// Generous: CI machines may have two loaded cores.
constexpr auto deadline = std::chrono::seconds(20);

/// One ENet connect datagram as a client's first packet looks, from a socket that never answers: the service
/// can only tell it from a real one by the handshake that never finishes.
Bytes forged_connect(std::uint32_t connect_id)
{
    struct
    {
        ENetProtocolHeader header;
        ENetProtocolConnect connect;
    } ENET_PACKED d{};
    d.header.peerID = htons(std::uint16_t(int(ENET_PROTOCOL_MAXIMUM_PEER_ID) | int(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)));
    d.header.sentTime = htons(1);
    d.connect.header.command = std::uint8_t(int(ENET_PROTOCOL_COMMAND_CONNECT) | int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    d.connect.header.channelID = 0xff;
    d.connect.header.reliableSequenceNumber = htons(1);
    d.connect.outgoingPeerID = htons(0);
    d.connect.mtu = htonl(1400);
    d.connect.windowSize = htonl(32768);
    d.connect.channelCount = htonl(2);
    d.connect.packetThrottleInterval = htonl(5000);
    d.connect.packetThrottleAcceleration = htonl(2);
    d.connect.packetThrottleDeceleration = htonl(2);
    d.connect.connectID = htonl(connect_id);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
    return Bytes(p, p + sizeof d);
}

/// Sends one forged connect from each of `ports` sockets on each of `addresses` loopback addresses
/// (127.0.1.1, 127.0.1.2, ...), calling `between` after every 32 so that the socket buffer does not drop them
/// (a real flood is spread over a few milliseconds too); returns how many went out.
int flood(std::uint16_t port, int addresses, int ports, const std::function<void()>& between = {})
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int sent = 0;
    std::uint32_t id = 1;
    for (int a = 0; a < addresses; ++a)
        for (int p = 0; p < ports; ++p)
        {
            int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000000u | (1u << 8) | std::uint32_t(a + 1));
            Bytes b = forged_connect(id++);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                    ssize_t(b.size()))
                ++sent;
            if (fd >= 0)
                ::close(fd);
            if (between && sent % 32 == 0)
                between();
        }
    return sent;
}

class EnetLimitsTest : public ::testing::Test
{
protected:
    void start(EnetServerDef def)
    {
        def.port = 0;
        log.set_sink([this](base::LogLevel, std::string_view, std::string_view line) {
            lines.emplace_back(line);
        });
        auto created = EnetServer::create(def, log);
        ASSERT_TRUE(created.ok()) << created.error().text();
        server = std::move(created.value());
    }

    std::unique_ptr<EnetLink> link()
    {
        auto l = EnetLink::connect({.host = "127.0.0.1", .port = server->port(), .connect_timeout_s = 10});
        EXPECT_TRUE(l.ok());
        return l.ok() ? std::move(l.value()) : nullptr;
    }

    /// Polls the server and every link in `links` (messages kept per link) until `done` or the deadline.
    bool until(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            server->poll(1);
            for (auto& [l, got] : links)
                if (l && polled(*l))
                    for (const LinkMessage& m : l->poll(0))
                        if (auto d = decode_service_message(m.bytes); d.ok())
                            got.push_back(std::move(d.value()));
        }
        return true;
    }

    EnetLink& add(std::unique_ptr<EnetLink> l)
    {
        links.emplace_back(std::move(l), std::vector<ServiceMessage>{});
        return *links.back().first;
    }

    std::vector<ServiceMessage>& got(const EnetLink& l)
    {
        for (auto& [p, g] : links)
            if (p.get() == &l)
                return g;
        ADD_FAILURE() << "unknown link";
        return links.front().second;
    }

    template <typename T> bool has(const EnetLink& l)
    {
        for (const ServiceMessage& m : got(l))
            if (std::holds_alternative<T>(m))
                return true;
        return false;
    }

    void greet_and_join(EnetLink& l, const char* room)
    {
        ASSERT_TRUE(until([&] { return l.state() != LinkState::connecting; }));
        ASSERT_EQ(l.state(), LinkState::connected) << l.close_text();
        l.send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
        l.send(control_channel, encode(ClientMessage(JoinOrCreateRoom{room, 8})));
        ASSERT_TRUE(until([&] { return has<RoomJoined>(l); }));
    }

    std::uint64_t trips(Limit l) const { return server->service().stats().limits[std::size_t(l)]; }

    bool logged(std::string_view piece) const
    {
        for (const std::string& l : lines)
            if (l.find(piece) != std::string::npos)
                return true;
        return false;
    }

    std::function<bool(const EnetLink&)> polled = [](const EnetLink&) { return true; };
    base::Log log;
    std::vector<std::string> lines;
    std::unique_ptr<EnetServer> server;
    std::vector<std::pair<std::unique_ptr<EnetLink>, std::vector<ServiceMessage>>> links;
};

TEST_F(EnetLimitsTest, AForgedConnectFloodDoesNotLockOutRealClientsOrExistingRooms)
{
    struct Case
    {
        const char* name;
        int addresses;
        int ports;
        Limit limit; // the protection that must have tripped
    };
    const Case cases[] = {
        {"20 addresses x 64 ports", 20, 64, Limit::connect_rate},
        {"640 addresses x 2 ports", 640, 2, Limit::half_open},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        links.clear();
        lines.clear();
        start({}); // the default 1000 connections: 1016 slots, fewer than the forged connects
        EnetLink& old_member = add(link());
        greet_and_join(old_member, "r");

        ASSERT_EQ(flood(server->port(), k.addresses, k.ports, [&] { server->poll(0); }), k.addresses * k.ports);
        server->poll(0);

        EnetLink& fresh = add(link());
        greet_and_join(fresh, "r");
        old_member.send(control_channel, encode(ClientMessage(RaiseEvent{1, Receivers::others, {}, true, {}})));
        EXPECT_TRUE(until([&] { return has<Event>(fresh); })) << "the existing room still relays";
        EXPECT_GT(trips(k.limit), 0u);
        EXPECT_TRUE(until([&] { return logged("limits in the last"); }));
        server.reset();
    }
}

TEST_F(EnetLimitsTest, AHandshakeThatIsNeverFinishedGivesItsSlotBack)
{
    EnetServerDef def;
    def.handshake_timeout_ms = 200;
    def.service.max_connections = 4; // 20 slots in all
    start(def);
    // Twice the slots, over three seconds, so that the rate limit lets them all in.
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_EQ(flood(server->port(), 10, 1, [&] { server->poll(0); }), 10);
        auto t = std::chrono::steady_clock::now() + std::chrono::milliseconds(round < 3 ? 1000 : 0);
        ASSERT_TRUE(until([&] { return std::chrono::steady_clock::now() >= t; }));
    }
    EnetLink& l = add(link());
    greet_and_join(l, "r");
    EXPECT_GE(trips(Limit::handshake_late), 30u);
}

TEST_F(EnetLimitsTest, AConnectionThatNeverGreetsIsClosedAtTheDeadline)
{
    EnetServerDef def;
    def.service.greeting_timeout = 0.3;
    start(def);
    EnetLink& silent = add(link());
    ASSERT_TRUE(until([&] { return silent.state() == LinkState::closed; }));
    EXPECT_EQ(silent.close_cause(), Cause::greeting_late);
    EXPECT_EQ(trips(Limit::greeting_late), 1u);
}

TEST_F(EnetLimitsTest, APeerThatNeverReadsIsDroppedOnceTooMuchWaitsForIt)
{
    EnetServerDef def;
    def.service.max_queued_bytes = 256 * 1024;
    def.service.max_message_bytes = 16 * 1024;
    start(def);
    EnetLink& sender = add(link());
    EnetLink& reader = add(link());
    greet_and_join(sender, "r");
    greet_and_join(reader, "r");
    polled = [&](const EnetLink& l) { return &l != &reader; };

    Bytes big(12 * 1024, 0x42);
    int sent = 0;
    // Well under the rate limit: a few dozen large events per poll round.
    ASSERT_TRUE(until([&] {
        if (sent < 400)
        {
            sender.send(control_channel,
                        encode(ClientMessage(RaiseEvent{2, Receivers::others, {}, true, big})));
            ++sent;
        }
        return server->service().stats().members == 1;
    }));
    EXPECT_EQ(trips(Limit::slow_reader), 1u);
    EXPECT_EQ(sender.state(), LinkState::connected);
    EXPECT_TRUE(logged("closed: more than 262144 bytes waiting to be sent to it"));
}

TEST_F(EnetLimitsTest, AConnectionPastThePerAddressLimitIsToldWhyAndTheLimitCountsOnlyLiveOnes)
{
    EnetServerDef def;
    def.peers_per_address = 2;
    start(def);
    EnetLink& first = add(link());
    EnetLink& second = add(link());
    greet_and_join(first, "r");
    greet_and_join(second, "r");

    EnetLink& third = add(link());
    ASSERT_TRUE(until([&] { return third.state() == LinkState::closed; }));
    EXPECT_EQ(third.close_cause(), Cause::address_full) << third.close_text();
    EXPECT_NE(third.close_text().find("too many connections from your address"), std::string::npos)
        << third.close_text();
    ASSERT_TRUE(has<Closing>(third)) << "the refusal's text arrives before the disconnect";
    EXPECT_EQ(std::get<Closing>(got(third).front()).cause, Cause::address_full);
    EXPECT_EQ(trips(Limit::address_full), 1u);
    EXPECT_EQ(server->service().stats().peers, 2u) << "a refused connection never reaches the rooms";
    EXPECT_TRUE(until([&] { return logged("1 connections over the per-address limit (from 1 address)"); }));

    // Both ways out give the place back: leaving, and being closed by the service.
    first.disconnect();
    EnetLink& fourth = add(link());
    greet_and_join(fourth, "r");
    second.send(control_channel, Bytes{0xc1});
    ASSERT_TRUE(until([&] { return second.state() == LinkState::closed; }));
    EnetLink& fifth = add(link());
    greet_and_join(fifth, "r");
    EXPECT_EQ(trips(Limit::address_full), 1u);
}

} // namespace
} // namespace service
