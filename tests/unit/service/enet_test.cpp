// The service over real UDP on 127.0.0.1: an embedded server on a free port and EnetLink clients.
#include "service/enet_link.h"
#include "service/enet_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace service
{
namespace
{

// Generous: CI machines may have two loaded cores.
constexpr auto deadline = std::chrono::seconds(15);

struct Peer
{
    std::unique_ptr<EnetLink> link;
    std::vector<ServiceMessage> got;
    bool polled = true; // false: this peer goes silent

    void send(const ClientMessage& m)
    {
        Bytes b = encode(m);
        EXPECT_TRUE(link->send(std::holds_alternative<SendStream>(m) ? stream_channel : control_channel, b));
        link->flush();
    }

    template <typename T> const T* find() const
    {
        for (const ServiceMessage& m : got)
            if (auto* t = std::get_if<T>(&m))
                return t;
        return nullptr;
    }
};

class EnetServiceTest : public ::testing::Test
{
protected:
    void start(std::uint32_t peer_timeout_ms = 8000, double reconnect_grace = 10)
    {
        EnetServerDef def;
        def.port = 0;
        def.peer_timeout_ms = peer_timeout_ms;
        def.service.reconnect_grace = reconnect_grace;
        auto started = EmbeddedServer::start(def, [](base::LogLevel, std::string_view, std::string_view) {});
        ASSERT_TRUE(started.ok()) << started.error().text();
        server = std::move(started.value());
    }

    Peer& connect()
    {
        auto link = EnetLink::connect({.host = "127.0.0.1", .port = server->port(), .connect_timeout_s = 10,
                                       .peer_timeout_ms = 8000});
        EXPECT_TRUE(link.ok());
        peers.push_back(std::make_unique<Peer>());
        peers.back()->link = std::move(link.value());
        Peer& p = *peers.back();
        EXPECT_TRUE(wait([&] { return p.link->state() != LinkState::connecting; }));
        EXPECT_EQ(p.link->state(), LinkState::connected) << p.link->close_text();
        return p;
    }

    /// Polls every peer that is not silent until `done` holds or the deadline passes.
    bool wait(const std::function<bool()>& done)
    {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            for (auto& p : peers)
                if (p->polled)
                    for (const LinkMessage& m : p->link->poll(1))
                    {
                        auto decoded = decode_service_message(m.bytes);
                        if (decoded.ok())
                            p->got.push_back(std::move(decoded.value()));
                        else
                            ADD_FAILURE() << decoded.error().text();
                    }
        }
        return true;
    }

    Peer& member(const char* room)
    {
        Peer& p = connect();
        p.send(Hello{protocol_version, "1"});
        p.send(JoinOrCreateRoom{room, 8});
        EXPECT_TRUE(wait([&] { return p.find<RoomJoined>() != nullptr; }));
        return p;
    }

    std::unique_ptr<EmbeddedServer> server;
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_F(EnetServiceTest, MembersRelayEventsAndStreamsStampedWithTheirNumbers)
{
    start();
    Peer& a = member("arena");
    Peer& b = member("arena");
    EXPECT_EQ(a.find<RoomJoined>()->self, 1);
    EXPECT_EQ(b.find<RoomJoined>()->self, 2);
    ASSERT_TRUE(wait([&] { return a.find<MemberEntered>() != nullptr; }));

    b.send(RaiseEvent{7, Receivers::all, {}, true, {1, 2, 3}});
    ASSERT_TRUE(wait([&] { return a.find<Event>() && b.find<Event>(); }));
    EXPECT_EQ(*a.find<Event>(), (Event{2, 7, {1, 2, 3}}));
    EXPECT_EQ(*b.find<Event>(), (Event{2, 7, {1, 2, 3}}));

    // Unreliable: resend until one arrives, as a stream writer would.
    ASSERT_TRUE(wait([&] {
        a.send(SendStream{1001, {5}});
        return b.find<Stream>() != nullptr;
    }));
    EXPECT_EQ(*b.find<Stream>(), (Stream{1, 1001, {5}}));
    EXPECT_EQ(a.find<Stream>(), nullptr);
}

TEST_F(EnetServiceTest, MalformedBytesCloseOnlyThatConnectionWithItsCause)
{
    start();
    Peer& good = member("r");
    Peer& bad = member("r");
    Bytes garbage = {0xc1, 0xc1, 0xc1};
    ASSERT_TRUE(bad.link->send(control_channel, garbage));
    ASSERT_TRUE(wait([&] { return bad.link->state() == LinkState::closed && good.find<MemberLeft>(); }));
    EXPECT_EQ(bad.link->close_cause(), Cause::malformed);
    ASSERT_NE(bad.find<Closing>(), nullptr);
    EXPECT_EQ(bad.find<Closing>()->cause, Cause::malformed);
    EXPECT_EQ(good.link->state(), LinkState::connected);
}

TEST_F(EnetServiceTest, ASilentPeerTimesOutAndLeavesItsRoomOnceItsPlaceIsNoLongerKept)
{
    start(1000, 1);
    Peer& a = member("r");
    Peer& b = member("r");
    b.polled = false;
    ASSERT_TRUE(wait([&] { return a.find<MemberLeft>() != nullptr; }));
    EXPECT_EQ(a.find<MemberLeft>()->member, 2);
}

TEST(EnetLink, NoServiceClosesWithTimeoutByTheConnectDeadline)
{
    std::uint16_t free_port = 0;
    {
        EnetServerDef def;
        def.port = 0;
        auto s = EmbeddedServer::start(def, [](base::LogLevel, std::string_view, std::string_view) {});
        ASSERT_TRUE(s.ok());
        free_port = s.value()->port();
    }
    auto link = EnetLink::connect({.host = "127.0.0.1", .port = free_port, .connect_timeout_s = 0.3});
    ASSERT_TRUE(link.ok());
    auto until = std::chrono::steady_clock::now() + deadline;
    while (link.value()->state() == LinkState::connecting && std::chrono::steady_clock::now() < until)
        (void)link.value()->poll(10);
    EXPECT_EQ(link.value()->state(), LinkState::closed);
    EXPECT_EQ(link.value()->close_cause(), Cause::timeout);
    EXPECT_NE(link.value()->close_text().find("could not reach 127.0.0.1:"), std::string::npos);
    EXPECT_FALSE(link.value()->send(control_channel, Bytes{1}));
}

TEST(EmbeddedServer, ATakenPortIsReportedAtStart)
{
    EnetServerDef def;
    def.port = 0;
    auto quiet = [](base::LogLevel, std::string_view, std::string_view) {};
    auto first = EmbeddedServer::start(def, quiet);
    ASSERT_TRUE(first.ok());
    def.port = first.value()->port();
    auto second = EmbeddedServer::start(def, quiet);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().text().find("cannot bind"), std::string::npos);
}

} // namespace
} // namespace service
