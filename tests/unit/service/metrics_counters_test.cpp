// The service's own counters after scripted sessions on the in-memory network: traffic by kind, refusals and
// closes by cause, relay times, and rooms by game version.
#include "service/loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace service
{
namespace
{

// Gives the slot of a kind in the `received` and `sent` arrays, which are indexed by the
// enumerator's own value.
std::size_t kind(MessageKind k)
{
    return std::size_t(k);
}

// Same conversion for the `joins_refused` and `connections_closed` arrays, which both use the
// cause as index.
std::size_t cause(Cause c)
{
    return std::size_t(c);
}

// Fixture with relay timing switched on. Traffic sent through send() is also summed in `bytes_in`,
// so a test can compare the service's byte totals with a figure counted on the client side.
class CountersTest : public ::testing::Test
{
protected:
    // A seventeenth greet() would reallocate the vector and leave the earlier references dangling;
    // the tests here greet at most five times.
    CountersTest() { members.reserve(16); } // greet() hands out references into it

    // Static because it runs in the initializer of `network`, before the fixture is fully
    // constructed.
    static ServiceDef def_with(bool time_relays)
    {
        ServiceDef def;
        def.time_relays = time_relays;
        return def;
    }

    // `joined` keeps its default value until join() sees a RoomJoined, so after a refused join it
    // holds no usable token.
    struct Member
    {
        std::unique_ptr<LoopbackEndpoint> endpoint;
        RoomJoined joined;
    };

    // Connects and greets in one step, since send() pumps. The Welcome stays in the endpoint's
    // queue until something polls it; join() discards it that way.
    Member& greet(const std::string& version = "1")
    {
        members.push_back({network.connect("10.0.0.1:1000"), {}});
        send(members.back(), Hello{protocol_version, version});
        return members.back();
    }

    // Pumps after each message, so the service has handled one before the next is sent. Bytes sent
    // directly on an endpoint bypass `bytes_in` and must be added by the test.
    void send(Member& m, const ClientMessage& message)
    {
        Bytes b = encode(message);
        bytes_in += b.size();
        m.endpoint->send(std::holds_alternative<SendStream>(message) ? stream_channel : control_channel, b);
        network.pump();
    }

    /// Joins `room` and keeps the RoomJoined (with its token); whatever else arrived is dropped.
    void join(Member& m, const std::string& room, std::uint8_t capacity = 0)
    {
        // The pump inside send() means the answer is already waiting when the endpoint is polled
        // below.
        send(m, JoinOrCreateRoom{room, capacity});
        for (const LinkMessage& l : m.endpoint->poll())
            if (auto d = decode_service_message(l.bytes); d && std::holds_alternative<RoomJoined>(d.value()))
                m.joined = std::get<RoomJoined>(d.value());
    }

    const ServiceCounters& counters() { return network.service().counters(); }

    base::Log log;
    // Declared after `log`, which it uses, and before `members`, so the endpoints are destroyed
    // before the network and the network before the log.
    LoopbackNetwork network{def_with(true), log};
    std::vector<Member> members;
    std::uint64_t bytes_in = 0; // every encoded byte the members sent
};

TEST_F(CountersTest, ASessionIsCountedByKindAndByCause)
{
    Member& a = greet();
    Member& b = greet();
    Member& c = greet();
    // The creator's capacity of 2 makes the third member's join fail with room_full.
    join(a, "arena", 2);
    join(b, "arena");
    join(c, "arena");          // full
    join(c, "");               // bad name
    // Receivers::all includes the sender, so this one event goes out twice, while each stream
    // below goes to the other member alone.
    send(a, RaiseEvent{10, Receivers::all, {}, true, Bytes(12, 1)});
    send(b, SendStream{3, Bytes(20, 2)});
    send(b, SendStream{3, Bytes(20, 2)});
    // 0xc1 is a byte MessagePack never assigns, so this cannot decode. It is sent around send(),
    // which is why the byte total below adds junk.size().
    Bytes junk = {0xc1, 0xc1};
    c.endpoint->send(control_channel, junk);
    network.pump();
    // A disconnect counts as `left` and a drop as `timeout`. Pumping between them lets the service
    // handle each ending separately.
    b.endpoint->disconnect();
    network.pump();
    a.endpoint->drop();
    network.pump();

    const ServiceCounters& n = counters();
    // Refused joins are still received control messages, so c's two failed attempts are part of
    // the 7.
    EXPECT_EQ(n.received[kind(MessageKind::control)].messages, 7u) << "3 greetings, 4 joins";
    EXPECT_EQ(n.received[kind(MessageKind::event)].messages, 1u);
    EXPECT_EQ(n.received[kind(MessageKind::stream)].messages, 2u);
    EXPECT_EQ(n.received[kind(MessageKind::rejected)].messages, 1u);
    EXPECT_EQ(n.received[kind(MessageKind::rejected)].bytes, junk.size());
    std::uint64_t bytes = 0;
    for (const Traffic& t : n.received)
        bytes += t.bytes;
    EXPECT_EQ(bytes, bytes_in + junk.size()) << "every byte received is counted once";

    Bytes event;
    // Encodes what the service should have sent, with sender 1 for a, to get the expected size
    // without hard-coding the framing.
    encode_event(1, 10, Bytes(12, 1), event);
    Bytes stream;
    encode_stream(2, 3, Bytes(20, 2), stream);
    EXPECT_EQ(n.sent[kind(MessageKind::event)].messages, 2u) << "to a and b";
    EXPECT_EQ(n.sent[kind(MessageKind::event)].bytes, 2 * event.size());
    EXPECT_EQ(n.sent[kind(MessageKind::stream)].messages, 2u) << "to a only, twice";
    EXPECT_EQ(n.sent[kind(MessageKind::stream)].bytes, 2 * stream.size());
    EXPECT_EQ(n.sent[kind(MessageKind::rejected)].messages, 0u);
    EXPECT_EQ(network.service().stats().messages_out, n.sent[0].messages + n.sent[1].messages + n.sent[2].messages);

    EXPECT_EQ(n.joins_refused[cause(Cause::room_full)], 1u);
    EXPECT_EQ(n.joins_refused[cause(Cause::bad_room_name)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::malformed)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::left)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::timeout)], 1u);

    // Slot 0 times events and slot 1 streams. A relay is counted per incoming message, not per
    // receiver: the event reached two members but counts once.
    EXPECT_EQ(n.relay[0].count, 1u);
    EXPECT_EQ(n.relay[1].count, 2u);
    // Buckets are not cumulative here: the two observations add up to 2 across all of them.
    std::uint64_t in_buckets = 0;
    for (std::uint64_t k : n.relay[1].buckets)
        in_buckets += k;
    EXPECT_EQ(in_buckets, 2u);
    EXPECT_GT(n.relay[1].sum_ns, 0);
}

// Five connections each meet a different end, and one pump handles them all.
TEST_F(CountersTest, ClosesAreCountedForEveryWayAConnectionEnds)
{
    // Wrong protocol, over the rate, too large, an event outside a room, and the refusal at connect when full.
    ServiceDef def;
    // These limits fit the messages below: the fifth connection, a fourth message within a second
    // and a 300-byte message each go over one of them.
    def.max_connections = 4;
    def.max_messages_per_second = 3;
    def.max_message_bytes = 256;
    LoopbackNetwork small{def, log};
    std::vector<std::unique_ptr<LoopbackEndpoint>> e;
    for (int i = 0; i < 5; ++i)
        e.push_back(small.connect());
    e[0]->send(control_channel, encode(ClientMessage(Hello{protocol_version + 1, "1"})));
    // The greeting counts towards the rate, so the second LeaveLobby is message four of an allowed
    // three.
    for (const ClientMessage& m : {ClientMessage(Hello{protocol_version, "1"}), ClientMessage(JoinLobby{}),
                                   ClientMessage(LeaveLobby{}), ClientMessage(LeaveLobby{})})
        e[1]->send(control_channel, encode(m));
    e[2]->send(control_channel, Bytes(300, 0));
    // Greeting first matters: without it the event would be closed as greeting_expected instead of
    // out_of_order.
    e[3]->send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
    e[3]->send(control_channel, encode(ClientMessage(RaiseEvent{})));
    small.pump();

    const ServiceCounters& n = small.service().counters();
    EXPECT_EQ(n.connections_closed[cause(Cause::wrong_protocol)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::rate_limited)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::out_of_order)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::too_large)], 1u);
    EXPECT_EQ(n.connections_closed[cause(Cause::server_full)], 1u);
    // The wrong greeting and the misplaced event did decode, so they are not among the rejected.
    EXPECT_EQ(n.received[kind(MessageKind::rejected)].messages, 2u) << "the one over the rate, the large one";
    EXPECT_EQ(small.service().stats().limits[std::size_t(Limit::server_full)], 1u);
}

TEST_F(CountersTest, AKeptPlaceCountsItsBacklogAndItsReplayByKind)
{
    Member& a = greet();
    Member& b = greet();
    // Join order fixes the numbers: a is 1 and b is 2, which the expected event below relies on.
    join(a, "r");
    join(b, "r");
    a.endpoint->drop();
    network.pump();
    send(b, RaiseEvent{7, Receivers::all, {}, true, Bytes(5, 9)});

    Bytes event;
    encode_event(2, 7, Bytes(5, 9), event);
    // The backlog is measured in encoded bytes, and b's own copy of the event is not part of it.
    EXPECT_EQ(network.service().stats().kept_bytes, event.size());
    std::vector<VersionLoad> load = network.service().load_by_version();
    ASSERT_EQ(load.size(), 1u);
    // The absent member still counts as a member; `away` tells how many of them have no
    // connection.
    EXPECT_EQ(load[0].members, 2u);
    EXPECT_EQ(load[0].away, 1u);
    // Taken just before the resume, so the check sees the replay alone and not the copy b already
    // received.
    const std::uint64_t events_before = counters().sent[kind(MessageKind::event)].messages;

    Member& back = greet();
    send(back, Resume{"r", a.joined.self, a.joined.token});
    EXPECT_EQ(counters().sent[kind(MessageKind::event)].messages, events_before + 1) << "the replayed event";
    EXPECT_EQ(network.service().stats().kept_bytes, 0u);

    Member& stranger = greet();
    send(stranger, Resume{"r", a.joined.self, ResumeToken{}});
    // A refused resume is counted with the refused joins, under its own cause.
    EXPECT_EQ(counters().joins_refused[cause(Cause::cannot_resume)], 1u);
}

TEST_F(CountersTest, RoomsAndMembersAreSplitByGameVersion)
{
    join(greet("1"), "a");
    join(greet("1"), "a");
    join(greet("1"), "b");
    join(greet("2"), "a");
    greet("3"); // a lobby without rooms is no load

    std::vector<VersionLoad> load = network.service().load_by_version();
    // Version 1 has rooms a and b with three members, version 2 its own room a with one. Version 3
    // has no entry at all.
    ASSERT_EQ(load.size(), 2u);
    EXPECT_EQ(load[0].game_version, "1");
    EXPECT_EQ(load[0].rooms, 2u);
    EXPECT_EQ(load[0].members, 3u);
    EXPECT_EQ(load[1].game_version, "2");
    EXPECT_EQ(load[1].rooms, 1u);
    EXPECT_EQ(load[1].members, 1u);
}

// With a default ServiceDef relays are not timed, even when an event is relayed.
TEST(Counters, RelayTimesStayEmptyUnlessAsked)
{
    base::Log log;
    LoopbackNetwork network{ServiceDef{}, log};
    auto a = network.connect();
    a->send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
    a->send(control_channel, encode(ClientMessage(JoinOrCreateRoom{"r", 0})));
    a->send(control_channel, encode(ClientMessage(RaiseEvent{1, Receivers::all, {}, true, {}})));
    network.pump();
    // Shows that the event really went out, so the zero below comes from timing being off and not
    // from missing traffic.
    EXPECT_EQ(network.service().counters().sent[kind(MessageKind::event)].messages, 1u);
    EXPECT_EQ(network.service().counters().relay[0].count, 0u);
}

// Upper bounds are inclusive: 5,000 ns stays in bucket 0 and 5,001 ns moves to bucket 1;
// 10,000,000 and 10,000,001 split buckets 10 and 11 in the same way.
TEST(Counters, RelayTimesFallInTheirBuckets)
{
    struct Case
    {
        std::int64_t ns;
        std::size_t bucket;
    };
    const Case cases[] = {{0, 0}, {5'000, 0}, {5'001, 1}, {10'000'000, 10}, {10'000'001, 11}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ns);
        // A fresh object per case, so a count of 1 belongs to this observation.
        RelayTimes t;
        t.observe(c.ns);
        EXPECT_EQ(t.buckets[c.bucket], 1u);
        EXPECT_EQ(t.count, 1u);
        EXPECT_EQ(t.sum_ns, c.ns);
    }
}

} // namespace
} // namespace service
