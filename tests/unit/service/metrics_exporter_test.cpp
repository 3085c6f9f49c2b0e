// The metrics exporter over real HTTP on 127.0.0.1: what /metrics shows after publishing an in-memory service's
// figures, and what /healthz answers while the loop beats or stalls.
#include "service/loopback.h"
#include "service/metrics_exporter.h"
#include "support/http_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

namespace service
{
namespace
{

/// The value of one series ("name{label=\"v\"}") in a text-format page; NaN when it is not there.
double sample(const std::string& page, const std::string& series)
{
    std::istringstream lines(page);
    // The space after the series name keeps a short name from matching a longer one:
    // "arena_connections" does not pick up "arena_connections_closed_total".
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, series.size() + 1, series + " ") == 0)
            return std::stod(line.substr(series.size() + 1));
    // NaN is unequal to every number, so EXPECT_EQ on a missing series fails, even when the
    // expected value is 0.
    return std::nan("");
}

// Counts lines by prefix. Ending the prefix with "{" leaves out comment lines, which start with
// "#", and metrics whose names merely begin the same.
std::size_t series_count(const std::string& page, const std::string& prefix)
{
    std::istringstream lines(page);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Polls every 20 ms until `done` holds or the time is up, then calls it once more for the result.
// A predicate with side effects therefore runs again after its first success.
bool eventually(const std::function<bool()>& done, double seconds = 30)
{
    // The steady clock keeps the deadline independent of changes to the system time.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// Fixture joining an in-memory service to a real HTTP exporter. Figures reach the page through
// publish(), which the tests call themselves, mostly by way of scrape().
class ExporterTest : public ::testing::Test
{
protected:
    ExporterTest()
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. A failed start
        // is recorded without a fatal assertion, which a constructor cannot use; `exporter` then
        // stays null and each test checks it first.
        auto started = MetricsExporter::start({.address = "127.0.0.1:0", .stall_after = 0.2}, log);
        if (started)
            exporter = std::move(started.value());
        else
            ADD_FAILURE() << started.error().text();
    }

    static ServiceDef timed()
    {
        ServiceDef def;
        def.time_relays = true;
        return def;
    }

    // Greeting and join travel in one pump. The caller must keep the returned endpoint alive,
    // because destroying it ends the connection.
    std::unique_ptr<LoopbackEndpoint> member(const std::string& version, const std::string& room)
    {
        auto e = network.connect();
        e->send(control_channel, encode(ClientMessage(Hello{protocol_version, version})));
        e->send(control_channel, encode(ClientMessage(JoinOrCreateRoom{room, 0})));
        network.pump();
        return e;
    }

    // Publishes before fetching, so the page shows the state at the time of the call. The 1234 is
    // an arbitrary queue size that the test looks for on the page. EXPECT is used because a fatal
    // assertion needs a void function.
    std::string scrape()
    {
        exporter->publish(network.service(), 1234);
        test::HttpAnswer a = test::http_request(exporter->port(), "/metrics");
        EXPECT_EQ(a.status, 200);
        return a.body;
    }

    base::Log log;
    LoopbackNetwork network{timed(), log};
    // Declared last, so the exporter is destroyed before the network and the log.
    std::unique_ptr<MetricsExporter> exporter;
};

// Two identical events with a scrape after each show whether the exported totals follow the
// service's own.
TEST_F(ExporterTest, MetricsShowTheServiceFiguresAndCountersMoveByWhatHappenedSince)
{
    ASSERT_TRUE(exporter);
    auto a = member("1", "r");
    auto b = member("1", "r");
    a->send(control_channel, encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, {1, 2, 3}})));
    network.pump();

    std::string page = scrape();
    EXPECT_EQ(sample(page, "arena_connections"), 2);
    EXPECT_EQ(sample(page, "arena_rooms{game_version=\"1\"}"), 1);
    EXPECT_EQ(sample(page, "arena_members{game_version=\"1\"}"), 2);
    // Two greetings and two joins.
    EXPECT_EQ(sample(page, "arena_messages_received_total{kind=\"control\"}"), 4);
    EXPECT_EQ(sample(page, "arena_messages_sent_total{kind=\"event\"}"), 2);
    EXPECT_EQ(sample(page, "arena_relay_duration_seconds_count{kind=\"event\"}"), 1);
    // Exported buckets are cumulative, so the +Inf bucket equals the count.
    EXPECT_EQ(sample(page, "arena_relay_duration_seconds_bucket{kind=\"event\",le=\"+Inf\"}"), 1);
    EXPECT_EQ(sample(page, "arena_joins_refused_total{cause=\"room_full\"}"), 0) << "there from the start";
    EXPECT_EQ(sample(page, "arena_queued_bytes{queue=\"connections\"}"), 1234);
    EXPECT_EQ(series_count(page, "arena_limits_tripped_total{"), limit_kinds) << "one series for every limit";
    EXPECT_EQ(page.find("=\"\"}"), std::string::npos) << "no series with an empty label";
    // Kept from the first page: an identical second event must exactly double it.
    const double bytes = sample(page, "arena_sent_bytes_total{kind=\"event\"}");
    EXPECT_GT(bytes, 0);

    a->send(control_channel, encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, {1, 2, 3}})));
    network.pump();
    // An extra publish before the one in scrape(). If publishing added whole totals instead of the
    // difference since the last time, the event count would end above 4.
    exporter->publish(network.service(), 0);
    page = scrape();
    EXPECT_EQ(sample(page, "arena_messages_sent_total{kind=\"event\"}"), 4) << "no total is added twice";
    EXPECT_EQ(sample(page, "arena_sent_bytes_total{kind=\"event\"}"), 2 * bytes);
    EXPECT_EQ(sample(page, "arena_relay_duration_seconds_count{kind=\"event\"}"), 2);

    // Both members say goodbye, so the room goes away, but the version's series must stay on the
    // page with 0 rather than vanish or keep its old value.
    a->disconnect();
    b->disconnect();
    network.pump();
    page = scrape();
    EXPECT_EQ(sample(page, "arena_rooms{game_version=\"1\"}"), 0) << "a version whose rooms went reads 0";
    EXPECT_EQ(sample(page, "arena_connections_closed_total{cause=\"left\"}"), 2);
}

// 41 versions with one room each meet a cap of 32 series: 31 keep their own, and "other" sums the
// remaining 10.
TEST_F(ExporterTest, GameVersionsPastTheCapAreSummedUnderOther)
{
    ASSERT_TRUE(exporter);
    std::vector<std::unique_ptr<LoopbackEndpoint>> members;
    members.push_back(member("busy", "r"));
    members.push_back(member("busy", "r"));
    // Rooms are separate per version, so the shared name "r" still gives forty more rooms.
    for (int v = 0; v < 40; ++v)
        members.push_back(member("v" + std::to_string(v), "r"));

    std::string page = scrape();
    EXPECT_EQ(series_count(page, "arena_rooms{"), 32u);
    // With two members against one for each other version, "busy" must be among those kept.
    EXPECT_EQ(sample(page, "arena_members{game_version=\"busy\"}"), 2) << "the busiest keep their own series";
    EXPECT_EQ(sample(page, "arena_rooms{game_version=\"other\"}"), 41 - 31);
}

TEST_F(ExporterTest, HealthIsOkWhileTheLoopBeatsAndUnavailableWhenItStalls)
{
    ASSERT_TRUE(exporter);
    std::uint16_t port = exporter->port();
    // Nothing calls beat() here, so the answer has to turn to 503 once the 0.2 s limit has passed.
    EXPECT_TRUE(eventually([&] { return test::http_request(port, "/healthz").status == 503; }))
        << "no beat for longer than the stall limit";
    // The stall limit is short here, so a beat and the request that follows it may be far apart on a busy machine.
    auto beating = [&](const char* method) {
        // Declared outside the predicate so that the last answer outlives the polling.
        test::HttpAnswer answer;
        eventually([&] {
            // Beats again before each request, so a slow attempt that ran into the stall limit is
            // simply retried.
            exporter->beat();
            answer = test::http_request(port, "/healthz", method);
            return answer.status == 200;
        });
        return answer;
    };
    test::HttpAnswer ok = beating("GET");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "ok");
    test::HttpAnswer head = beating("HEAD");
    EXPECT_EQ(head.status, 200);
    // HEAD gives the status of GET without its body.
    EXPECT_EQ(head.body, "");
    // Neither check depends on a recent beat: a wrong method gives 405, and a path that merely
    // begins with /healthz gives 404.
    EXPECT_EQ(test::http_request(port, "/healthz", "POST").status, 405);
    EXPECT_EQ(test::http_request(port, "/healthzz").status, 404);
}

TEST_F(ExporterTest, APortInUseIsAnErrorNamingTheAddress)
{
    ASSERT_TRUE(exporter);
    // The exporter from the fixture already listens on this port, so a second start must return an
    // error instead of an exporter.
    std::string address = "127.0.0.1:" + std::to_string(exporter->port());
    auto second = MetricsExporter::start({.address = address}, log);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().text().find(address), std::string::npos) << second.error().text();
}

} // namespace
} // namespace service
