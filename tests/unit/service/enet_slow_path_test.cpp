// A client's link to the service over a path that is slow or lossy but alive, and a game frame that takes
// seconds: neither may look like a lost connection.
#include "service/enet_link.h"
#include "service/enet_server.h"
#include "support/udp_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

namespace service
{
namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Case
{
    const char* name;
    test::LinkFaults faults;
    /// How long the client stops polling, once in the room, with a reliable message of its own in flight.
    milliseconds stall{0};
    /// How long it then goes on polling.
    milliseconds after{0};
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class SlowPath : public ::testing::TestWithParam<Case>
{
};

TEST_P(SlowPath, IsNotALostConnection)
{
    const Case& c = GetParam();
    EnetServerDef def;
    def.port = 0;
    auto server = EmbeddedServer::start(def, [](base::LogLevel, std::string_view, std::string_view) {});
    ASSERT_TRUE(server.ok()) << server.error().text();
    test::UdpProxy proxy({.upstream_port = server.value()->port(), .to_service = c.faults, .to_client = c.faults,
                          .seed = 7});
    // The link's defaults, as the game uses them.
    auto made = EnetLink::connect({.host = "127.0.0.1", .port = proxy.port(), .connect_timeout_s = 20});
    ASSERT_TRUE(made.ok()) << made.error().text();
    EnetLink& link = *made.value();

    bool joined = false;
    auto poll_until = [&](Clock::time_point until, const std::function<bool()>& done) {
        while (Clock::now() < until && link.state() != LinkState::closed && !done())
        {
            for (const LinkMessage& m : link.poll(5))
                if (auto d = decode_service_message(m.bytes); d.ok() && std::holds_alternative<RoomJoined>(d.value()))
                    joined = true;
        }
    };
    poll_until(Clock::now() + seconds(20), [&] { return link.state() == LinkState::connected; });
    ASSERT_EQ(link.state(), LinkState::connected) << link.close_text();
    ASSERT_TRUE(link.send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"}))));
    ASSERT_TRUE(link.send(control_channel, encode(ClientMessage(JoinOrCreateRoom{"r", 8}))));
    poll_until(Clock::now() + seconds(20), [&] { return joined; });
    ASSERT_TRUE(joined) << link.close_text();

    if (c.stall.count() > 0)
    {
        ASSERT_TRUE(link.send(control_channel,
                              encode(ClientMessage(RaiseEvent{.code = 1, .receivers = Receivers::others,
                                                              .content = {0xc0}}))));
        link.flush();
        std::this_thread::sleep_for(c.stall);
    }
    poll_until(Clock::now() + c.after, [] { return false; });
    EXPECT_EQ(link.state(), LinkState::connected) << link.close_text();
}

// 20 % loss each way fails an attempt and its acknowledgement a third of the time: a reliable message then goes
// unacknowledged for 2 s after two failures in a row, which came within seconds on the old rule.
INSTANTIATE_TEST_SUITE_P(
    EnetLink, SlowPath,
    ::testing::Values(Case{"lossy", {.loss = 0.2, .delay = 0.1, .jitter = 0.03}, milliseconds(0), seconds(15)},
                      Case{"long_frame", {}, seconds(4), seconds(1)}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(EnetLink, AServiceThatFallsSilentIsLostByThePeerTimeout)
{
    EnetServerDef def;
    def.port = 0;
    auto server = EmbeddedServer::start(def, [](base::LogLevel, std::string_view, std::string_view) {});
    ASSERT_TRUE(server.ok()) << server.error().text();
    // Everything the service sends is lost from the moment the proxy goes; its own loss rule has 100 %.
    auto proxy = std::make_unique<test::UdpProxy>(test::ProxyDef{.upstream_port = server.value()->port()});
    auto made = EnetLink::connect(
        {.host = "127.0.0.1", .port = proxy->port(), .connect_timeout_s = 20, .peer_timeout_ms = 1500});
    ASSERT_TRUE(made.ok());
    EnetLink& link = *made.value();
    auto until = Clock::now() + seconds(20);
    while (link.state() == LinkState::connecting && Clock::now() < until)
        (void)link.poll(5);
    ASSERT_EQ(link.state(), LinkState::connected);
    proxy.reset();
    Clock::time_point gone = Clock::now();
    until = gone + seconds(20);
    while (link.state() == LinkState::connected && Clock::now() < until)
        (void)link.poll(5);
    double after_s = std::chrono::duration<double>(Clock::now() - gone).count();
    ASSERT_EQ(link.state(), LinkState::closed);
    EXPECT_EQ(link.close_cause(), Cause::timeout);
    EXPECT_NE(link.close_text().find("nothing heard"), std::string::npos) << link.close_text();
    EXPECT_GE(after_s, 1.0);
    EXPECT_LT(after_s, 3.5);
}

} // namespace
} // namespace service
