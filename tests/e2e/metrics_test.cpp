// arena-server --metrics scraped by a real Prometheus: a room driven over UDP, its figures read back through
// Prometheus's query API; and the option's refusals.
#include "e2e/process.h"
#include "service/enet_link.h"
#include "support/free_port.h"
#include "support/http_get.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace
{

using e2e::eventually;
using e2e::on_path;
using test::free_tcp_port;
using e2e::Running;
using namespace service;

/// The port in the server's "metrics on http://127.0.0.1:PORT/metrics" line, or 0 before it is there.
std::uint16_t metrics_port(const std::string& log)
{
    const std::string mark = "metrics on http://127.0.0.1:";
    auto at = log.find(mark);
    return at == std::string::npos ? 0 : std::uint16_t(std::atoi(log.c_str() + at + mark.size()));
}

/// One member of the service over ENet that has greeted.
struct Member
{
    std::unique_ptr<EnetLink> link;
    // Filled by pump() alone and never cleared, so got() stays true once a message of that type
    // has arrived.
    std::vector<ServiceMessage> received;

    static std::optional<Member> connect(std::uint16_t port)
    {
        auto link = EnetLink::connect({.port = port, .connect_timeout_s = 20, .peer_timeout_ms = 10000});
        if (!link)
            return std::nullopt;
        Member m{std::move(link.value()), {}};
        // The wait is longer than the link's own 20 s connect timeout, so the link normally
        // settles first. Its result can be ignored because the state is checked next.
        eventually([&] { return m.pump() != LinkState::connecting; }, 30);
        if (m.link->state() != LinkState::connected)
            return std::nullopt;
        // The "1" is the game version that the game_version label carries in the queries below.
        m.send(Hello{protocol_version, "1"});
        return m;
    }

    void send(const ClientMessage& message)
    {
        // Only stream writes take the stream channel; the greeting, joins and events share the
        // control channel.
        bool stream = std::holds_alternative<SendStream>(message);
        link->send(stream ? stream_channel : control_channel, encode(message));
        link->flush();
    }

    // Has to be called repeatedly, since messages and state changes are seen only here. Messages
    // that do not decode are dropped. The state is read after polling, so it includes what this
    // poll brought.
    LinkState pump()
    {
        for (const LinkMessage& m : link->poll(0))
            if (auto d = decode_service_message(m.bytes))
                received.push_back(std::move(d.value()));
        return link->state();
    }

    template <typename T> bool got() const
    {
        for (const ServiceMessage& m : received)
            if (std::holds_alternative<T>(m))
                return true;
        return false;
    }
};

/// The one value of an instant query at Prometheus, or nullopt while it has none.
std::optional<double> query(std::uint16_t port, const std::string& expression)
{
    // The expressions hold braces, quotes and equals signs, which must be encoded to pass through
    // a URL.
    test::HttpAnswer a = test::http_request(port, "/api/v1/query?query=" + test::url_encoded(expression));
    if (a.status != 200)
        return std::nullopt;
    auto doc = nlohmann::json::parse(a.body, nullptr, false);
    if (doc.is_discarded() || doc.value("status", "") != "success")
        return std::nullopt;
    const auto& result = doc["data"]["result"];
    // An expression must select exactly one series. Before the first scrape the result is empty,
    // which callers treat as "not yet" and retry.
    if (!result.is_array() || result.size() != 1)
        return std::nullopt;
    // Prometheus gives a sample as a pair of timestamp and value, with the value as a string.
    return std::stod(result[0]["value"][1].get<std::string>());
}

TEST(Metrics, APrometheusScrapesTheRoomsAndTheTrafficOfARunningService)
{
    const std::string prometheus = on_path("prometheus");
    ASSERT_FALSE(prometheus.empty())
        << "the prometheus program is not on PATH: install the Debian package prometheus (scripts/install-deps.sh)";
    test::TempFolder dir;
    const std::uint16_t udp = test::free_udp_port();
    Running server(e2e::arena_server(), {"--port", std::to_string(udp), "--metrics", "127.0.0.1:0"},
                   dir.path() + "/server.log");
    std::uint16_t port = 0;
    // The lambda stores the port as it tests it, so the wait ends with the chosen port in hand;
    // port 0 in the option left the choice to the system.
    ASSERT_TRUE(eventually([&] { return (port = metrics_port(server.output())) != 0; }, 30)) << server.output();
    test::HttpAnswer health = test::http_request(port, "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");

    const std::uint16_t web = free_tcp_port();
    {
        // The inner block closes the stream, so the whole configuration is on disk before
        // Prometheus starts and reads it.
        std::ofstream config(dir.path() + "/prometheus.yml");
        config << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                  "scrape_configs:\n  - job_name: arena\n    static_configs:\n      - targets: ['127.0.0.1:"
               << port << "']\n";
    }
    Running scraper(prometheus,
                    {"--config.file=" + dir.path() + "/prometheus.yml", "--storage.tsdb.path=" + dir.path() + "/tsdb",
                     "--web.listen-address=127.0.0.1:" + std::to_string(web)},
                    dir.path() + "/prometheus.log");

    // Two members fill a room of two, a third is refused; five events and five stream writes go round.
    std::vector<Member> members;
    for (int i = 0; i < 3; ++i)
    {
        auto m = Member::connect(udp);
        ASSERT_TRUE(m) << "member " << i << " could not connect\n" << server.output();
        members.push_back(std::move(*m));
    }
    auto pump_all = [&] {
        for (Member& m : members)
            m.pump();
    };
    // Each join waits for its answer before the next is sent. Messages on separate connections
    // have no order between them, so without the waits any of the three members could be the one
    // refused.
    members[0].send(JoinOrCreateRoom{"level", 2});
    ASSERT_TRUE(eventually([&] { pump_all(); return members[0].got<RoomJoined>(); }, 30));
    members[1].send(JoinOrCreateRoom{"level", 2});
    ASSERT_TRUE(eventually([&] { pump_all(); return members[1].got<RoomJoined>(); }, 30));
    members[2].send(JoinOrCreateRoom{"level", 2});
    ASSERT_TRUE(eventually([&] { pump_all(); return members[2].got<JoinRefused>(); }, 30));
    for (int i = 0; i < 5; ++i)
    {
        members[0].send(RaiseEvent{10, Receivers::all, {}, true, Bytes(8, std::uint8_t(i))});
        members[1].send(SendStream{4, Bytes(20, std::uint8_t(i))});
    }

    struct Expected
    {
        const char* expression;
        double value;
    };
    // The refused member stays connected, hence 3 connections but 2 members. Five events to both
    // members, sender included, make 10 sent, while the relay time is counted once per event, 5.
    // Control messages are three greetings and three joins, 6.
    const Expected expected[] = {
        {"up{job=\"arena\"}", 1},
        {"arena_connections", 3},
        {"arena_rooms{game_version=\"1\"}", 1},
        {"arena_members{game_version=\"1\"}", 2},
        {"arena_joins_refused_total{cause=\"room_full\"}", 1},
        {"arena_messages_received_total{kind=\"event\"}", 5},
        {"arena_messages_sent_total{kind=\"event\"}", 10},
        {"arena_relay_duration_seconds_count{kind=\"event\"}", 5},
        {"arena_messages_received_total{kind=\"control\"}", 6},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.expression);
        std::optional<double> seen;
        bool reached = eventually(
            [&] {
                // The links need servicing during the long wait: ENet acknowledges pings only
                // while its host is serviced, and a connection that timed out would lower
                // arena_connections.
                pump_all();
                seen = query(web, e.expression);
                return seen && *seen == e.value;
            },
            90);
        EXPECT_TRUE(reached) << "last seen: " << (seen ? std::to_string(*seen) : std::string("nothing")) << "\n"
                             << scraper.output();
    }
    // Streams are unreliable, so only their arrival is certain, not their number.
    EXPECT_TRUE(eventually([&] {
        pump_all();
        auto streams = query(web, "arena_messages_sent_total{kind=\"stream\"}");
        auto timed = query(web, "arena_relay_duration_seconds_count{kind=\"stream\"}");
        // With two in the room a stream write goes to the one other member, so deliveries equal
        // relays. The two queries may fall on either side of a scrape; a mismatch is simply tried
        // again.
        return streams && *streams >= 1 && timed && *timed == *streams;
    }, 90));
    auto bytes = query(web, "arena_sent_bytes_total{kind=\"event\"}");
    EXPECT_TRUE(bytes && *bytes > 10 * 8) << "ten deliveries of eight content bytes and their headers";
}

TEST(Metrics, TheOptionTakesOnlyAPlainAddressAndPort)
{
    // In order: no port, no address, a trailing letter, a port above 65535, a host name, two
    // addresses, and IPv6 without brackets.
    const char* refused[] = {"127.0.0.1", "9100", "127.0.0.1:9100s", "127.0.0.1:99999", "localhost:9100",
                             "127.0.0.1:9100,127.0.0.1:9101", "::1:9100"};
    for (const char* value : refused)
    {
        SCOPED_TRACE(value);
        // A value that got through would start a service: on a free port, and not for long.
        e2e::Exit exit = e2e::run(e2e::arena_server(), {"--port", "0", "--metrics", value}, 10);
        EXPECT_EQ(exit.status, 2) << exit.output;
        EXPECT_NE(exit.output.find("--metrics"), std::string::npos) << exit.output;
    }
}

TEST(Metrics, AMetricsPortInUseStopsTheServiceAtStart)
{
    test::TempFolder dir;
    // Stays alive to the end of the test, holding the metrics port while the second service tries
    // it. Both use --port 0, so the metrics port is the only one they can clash on.
    Running first(e2e::arena_server(), {"--port", "0", "--metrics", "127.0.0.1:0"}, dir.path() + "/first.log");
    std::uint16_t port = 0;
    ASSERT_TRUE(eventually([&] { return (port = metrics_port(first.output())) != 0; }, 30)) << first.output();
    e2e::Exit second = e2e::run(e2e::arena_server(), {"--port", "0", "--metrics", "127.0.0.1:" + std::to_string(port)}, 60);
    // 1 and not 2, because the option itself is well formed and only the listening fails.
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find("cannot listen"), std::string::npos) << second.output;
}

} // namespace
