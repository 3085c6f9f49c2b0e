// The room service's rules, driven through the loopback network as real clients would drive them.
#include "service/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace service
{
namespace
{

// A test client around one loopback endpoint. Unlike a real connection it moves nothing by itself:
// what it sends waits for the test to pump the network, so several messages can be handled in one
// pump.
class Client
{
public:
    // The address "test" appears in the log lines that some tests look for.
    explicit Client(LoopbackNetwork& network) : endpoint_(network.connect("test")) {}

    // Picks the channel a well-behaved client would use: the stream channel for streams and the
    // control channel for the rest.
    void send(const ClientMessage& m)
    {
        Bytes b = encode(m);
        endpoint_->send(std::holds_alternative<SendStream>(m) ? stream_channel : control_channel, b);
    }
    // Sends bytes as they are on any channel, for input that send() could not produce.
    void send_raw(std::uint8_t channel, const Bytes& b) { endpoint_->send(channel, b); }

    /// Every message received since the last call, decoded; a message that does not decode fails the test.
    std::vector<ServiceMessage> take()
    {
        std::vector<ServiceMessage> out;
        for (const LinkMessage& m : endpoint_->poll())
        {
            // The decoder acts as an independent check on the service: undecodable output fails
            // the test but does not stop it, and the remaining messages are still read.
            auto decoded = decode_service_message(m.bytes);
            if (!decoded)
            {
                ADD_FAILURE() << "service sent bytes that do not decode: " << decoded.error().text();
                continue;
            }
            // True when exactly one of the two holds: a stream off the stream channel, or another
            // message on it.
            if (std::holds_alternative<Stream>(decoded.value()) != (m.channel == stream_channel))
                ADD_FAILURE() << message_name(decoded.value()) << " came on channel " << int(m.channel);
            out.push_back(std::move(decoded.value()));
        }
        return out;
    }

    // Empties the whole queue and keeps just the messages of type T; the others are lost. Two
    // calls in a row for different types therefore do not work: use take() when more than one type
    // or their order matters.
    template <typename T> std::vector<T> take_of()
    {
        std::vector<T> out;
        for (ServiceMessage& m : take())
            if (auto* t = std::get_if<T>(&m))
                out.push_back(std::move(*t));
        return out;
    }

    // Gives access to what a message cannot express: dropping or closing the connection and
    // reading its state and close cause.
    LoopbackEndpoint& endpoint() { return *endpoint_; }

private:
    std::unique_ptr<LoopbackEndpoint> endpoint_;
};

// Fixture for a service with small limits and a captured log. Time moves when a test calls
// advance(), so deadlines and intervals can be checked without waiting.
class RoomServiceTest : public ::testing::Test
{
protected:
    RoomServiceTest()
    {
        // Copies each line, since a string_view need not outlive the call. The sink is set after
        // the members are built, so anything logged while the network was constructed is not in
        // `lines`.
        log.set_sink([this](base::LogLevel, std::string_view, std::string_view line) {
            lines.emplace_back(line);
        });
    }

    // Small values keep the tests short: 17 clients overfill a room, 51 messages in a second break
    // the rate, and 2,000 bytes break the size limit. The tests repeat these numbers, so a change
    // here must be carried over to them.
    static ServiceDef default_def()
    {
        ServiceDef def;
        def.max_members_per_room = 16;
        def.max_messages_per_second = 50;
        def.max_message_bytes = 1024;
        def.room_list_interval = 0.5;
        def.status_interval = 60;
        return def;
    }

    // Returns a client that has greeted and whose Welcome has been taken, so its queue starts
    // empty. The reference stays valid as more clients are added, because the vector holds
    // pointers. Tests of the greeting itself build a Client directly.
    Client& client(const std::string& version = "1")
    {
        clients.push_back(std::make_unique<Client>(network));
        Client& c = *clients.back();
        c.send(Hello{protocol_version, version});
        network.pump();
        auto welcome = c.take_of<Welcome>();
        EXPECT_EQ(welcome.size(), 1u);
        return c;
    }

    // Expects success; tests of refusals send JoinOrCreateRoom themselves. Anything else waiting
    // for `c`, such as a room list, is dropped by take_of().
    RoomJoined join(Client& c, const std::string& room, std::uint8_t capacity = 0)
    {
        c.send(JoinOrCreateRoom{room, capacity});
        network.pump();
        auto joined = c.take_of<RoomJoined>();
        EXPECT_EQ(joined.size(), 1u) << "joining " << room;
        // A failed join has already been reported, so a default value lets the test go on without
        // reading an empty vector.
        return joined.empty() ? RoomJoined{} : joined.front();
    }

    /// Drops whatever the clients have received so far.
    void drain()
    {
        // Pumping first matters: it delivers what is still under way, which would otherwise turn
        // up in the checks that follow.
        network.pump();
        for (auto& c : clients)
            c->take();
    }

    // Searches all lines since the test began, so a check that something was not logged says
    // nothing about when, and must come before the step that logs it.
    bool logged(std::string_view piece) const
    {
        for (const std::string& l : lines)
            if (l.find(piece) != std::string::npos)
                return true;
        return false;
    }

    base::Log log;
    // Declared before `network`, so it still exists if the service logs while being destroyed.
    std::vector<std::string> lines;
    LoopbackNetwork network{default_def(), log};
    std::vector<std::unique_ptr<Client>> clients;
};

// A number that could pass to a second member would let messages meant for the first reach the
// wrong one, so the room keeps counting upwards.
TEST_F(RoomServiceTest, MembersAreNumberedFromOneAndNumbersAreNeverReused)
{
    Client& a = client();
    Client& b = client();
    Client& c = client();
    RoomJoined ja = join(a, "arena", 8);
    EXPECT_EQ(ja.self, 1);
    EXPECT_EQ(ja.master, 1);
    EXPECT_EQ(ja.capacity, 8);
    EXPECT_EQ(ja.members, std::vector<MemberNumber>{1});
    EXPECT_EQ(join(b, "arena").self, 2);

    // Frees number 2. The next to join gets 3, and b itself gets 4 when it comes back.
    b.send(LeaveRoom{});
    network.pump();
    EXPECT_EQ(b.take_of<RoomLeft>().size(), 1u);
    EXPECT_EQ(a.take_of<MemberLeft>().front().member, 2);

    RoomJoined jc = join(c, "arena");
    EXPECT_EQ(jc.self, 3);
    EXPECT_EQ(jc.master, 1);
    EXPECT_EQ(jc.members, (std::vector<MemberNumber>{1, 3}));
    EXPECT_EQ(join(b, "arena").self, 4);
    // The entry of b's first join was dropped by the MemberLeft check above, which leaves c and
    // the returning b.
    EXPECT_EQ(a.take_of<MemberEntered>().size(), 2u);
}

// A refused join is an answer, not a violation: the client learns the cause and may try another
// room on the same connection.
TEST_F(RoomServiceTest, JoinsThatCannotBeDoneAreRefusedWithACauseAndTheConnectionStays)
{
    Client& a = client();
    Client& b = client();
    Client& c = client();
    join(a, "duel", 2);
    join(b, "duel", 30); // the creator's capacity holds, not the joiner's
    drain();

    struct Case
    {
        const char* name;
        std::string room;
        Cause cause;
    };
    // The name of 65 characters is one longer than the 64-character names the room list test joins
    // with.
    const Case cases[] = {
        {"full room", "duel", Cause::room_full},
        {"empty name", "", Cause::bad_room_name},
        {"name over the limit", std::string(65, 'n'), Cause::bad_room_name},
        {"control character", "a\nb", Cause::bad_room_name},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        c.send(JoinOrCreateRoom{k.room, 4});
        network.pump();
        auto refused = c.take_of<JoinRefused>();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].cause, k.cause);
        // The answer repeats the requested name, so a client can tell which join failed.
        EXPECT_EQ(refused[0].room, k.room);
        EXPECT_FALSE(refused[0].text.empty());
        EXPECT_EQ(c.endpoint().state(), LinkState::connected);
    }
    // After four refusals c still joins normally.
    EXPECT_EQ(join(c, "other").self, 1);
}

// Capacity 0 sets no limit of the room's own, so the service's 16 members per room applies:
// sixteen joins succeed and the seventeenth is refused.
TEST_F(RoomServiceTest, CapacityZeroStillMeetsTheServiceCap)
{
    std::vector<Client*> members;
    // Keeping raw pointers works because the fixture owns the clients until the test ends.
    for (int i = 0; i < 17; ++i)
        members.push_back(&client());
    for (int i = 0; i < 16; ++i)
        join(*members[std::size_t(i)], "open", 0);
    members[16]->send(JoinOrCreateRoom{"open", 0});
    network.pump();
    auto refused = members[16]->take_of<JoinRefused>();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].cause, Cause::room_full);
}

// Members 1 to 4 join in order. When 1 goes, 2 takes over, and the others learn of the departure
// before the new master.
TEST_F(RoomServiceTest, TheLowestRemainingNumberBecomesMasterAndEveryoneIsTold)
{
    Client& a = client();
    Client& b = client();
    Client& c = client();
    Client& d = client();
    join(a, "r");
    join(b, "r");
    join(c, "r");
    join(d, "r");
    c.send(LeaveRoom{}); // a non-master leaving changes nothing
    network.pump();
    EXPECT_TRUE(b.take_of<MasterChanged>().empty());
    drain();

    a.endpoint().disconnect();
    network.pump();
    // Exactly two messages in a fixed order: a client that heard of the new master first would
    // briefly have two of them.
    for (Client* other : {&b, &d})
    {
        auto got = other->take();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(std::get<MemberLeft>(got[0]).member, 1);
        EXPECT_EQ(std::get<MasterChanged>(got[1]).master, 2);
    }
    // A later joiner learns the current master from RoomJoined, since it missed the MasterChanged.
    EXPECT_EQ(join(c, "r").master, 2);
}

// Nothing of a removed room carries over: a new one under the same name has its own capacity and
// starts numbering at 1.
TEST_F(RoomServiceTest, AnEmptyRoomIsRemovedAndANewOneStartsNumberingAgain)
{
    Client& a = client();
    Client& b = client();
    join(a, "r", 4);
    join(b, "r");
    // A disconnect is a goodbye, so no place is kept for a and the room can go in the same pump.
    a.endpoint().disconnect();
    b.send(LeaveRoom{});
    network.pump();
    EXPECT_EQ(network.service().stats().rooms, 0u);
    EXPECT_TRUE(logged("room 'r' removed"));

    RoomJoined again = join(b, "r", 6);
    EXPECT_EQ(again.self, 1);
    EXPECT_EQ(again.capacity, 6);
}

// The same name under two game versions gives two rooms, so both clients are member 1.
TEST_F(RoomServiceTest, RoomsAreSeparatePerGameVersion)
{
    Client& a = client("1");
    Client& b = client("2");
    join(a, "level");
    RoomJoined jb = join(b, "level");
    EXPECT_EQ(jb.self, 1);
    EXPECT_EQ(network.service().stats().rooms, 2u);
}

// A watcher gets a full list on entering the lobby. Later changes are limited to one list per
// interval, here 0.5 s, and a list carries the state at that time and not each step.
TEST_F(RoomServiceTest, TheLobbyGetsTheListAtOnceAndThenCoalescedUpdates)
{
    Client& watcher = client();
    Client& a = client();
    Client& b = client();
    Client& other_version = client("2");
    // A room of another game version, which must not appear in the watcher's lists.
    join(other_version, "hidden");
    join(a, "alpha", 8);

    watcher.send(JoinLobby{});
    network.pump();
    auto first = watcher.take_of<RoomList>();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].rooms, (std::vector<RoomInfo>{{"alpha", 8, 1}}));

    // After a quiet spell the first change goes out at once; the changes right behind it wait for the interval
    // and arrive together.
    network.advance(0.6);
    // The pump inside drain() lets the service see the new time before the next change happens.
    drain();
    join(b, "alpha");
    auto at_once = watcher.take_of<RoomList>();
    ASSERT_EQ(at_once.size(), 1u);
    EXPECT_EQ(at_once[0].rooms, (std::vector<RoomInfo>{{"alpha", 8, 2}}));
    Client& c = client();
    join(c, "beta", 3);
    // Two changes follow the list just sent: beta appears, and alpha falls back to one member.
    b.send(LeaveRoom{});
    network.pump();
    // 0.1 s after the last list is too early for another. The further 0.5 s below bring it to 0.6
    // s, past the interval, and both changes come in one list.
    network.advance(0.1);
    network.pump();
    EXPECT_TRUE(watcher.take_of<RoomList>().empty());
    network.advance(0.5);
    network.pump();
    auto update = watcher.take_of<RoomList>();
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0].rooms, (std::vector<RoomInfo>{{"alpha", 8, 1}, {"beta", 3, 1}}));

    network.advance(5);
    network.pump();
    EXPECT_TRUE(watcher.take_of<RoomList>().empty()) << "no change, no update";

    watcher.send(LeaveLobby{});
    // beta becomes empty and is removed, which would send a list to anyone still in the lobby.
    c.send(LeaveRoom{});
    network.advance(1);
    network.pump();
    network.advance(1);
    network.pump();
    EXPECT_TRUE(watcher.take_of<RoomList>().empty()) << "a peer that left the lobby hears nothing";
}

// A list too long for one message is cut so that it still decodes, keeping the first names in
// order.
TEST_F(RoomServiceTest, ARoomListTooLongToDecodeIsCutInNameOrderWithOneLogLine)
{
    // 900 rooms of the longest names take more than a client decodes in one message.
    constexpr int rooms = 900;
    // Pads a six-digit number to 64 characters. All numbers have the same length, so sorting by
    // text gives numeric order and listed[i] can be compared with name(i).
    auto name = [](int i) {
        std::string n = std::to_string(100000 + i);
        return n + std::string(64 - n.size(), 'x');
    };
    for (int i = 0; i < rooms; ++i)
        join(client(), name(i));
    Client& watcher = client();
    watcher.send(JoinLobby{});
    network.pump();
    auto lists = watcher.take_of<RoomList>();
    ASSERT_EQ(lists.size(), 1u) << "the list decodes on the client";
    const auto& listed = lists[0].rooms;
    // The lower bound guards against cutting far more than necessary; the exact number depends on
    // the encoding.
    EXPECT_GT(listed.size(), 500u);
    ASSERT_LT(listed.size(), std::size_t(rooms));
    for (std::size_t i = 0; i < listed.size(); ++i)
        ASSERT_EQ(listed[i].name, name(int(i)));
    // A lambda because the count is needed twice: after the first cut list and after the second.
    auto cut_lines = [&] {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("the room list names") != std::string::npos; });
    };
    EXPECT_EQ(cut_lines(), 1);

    // One more room changes the list, so the watcher gets a second one, which is cut as well.
    join(client(), name(rooms));
    network.advance(1);
    network.pump();
    EXPECT_EQ(watcher.take_of<RoomList>().size(), 1u);
    EXPECT_EQ(cut_lines(), 1) << "the cut is logged when it starts, not with every list";
}

// A client in a room should not keep receiving lobby lists.
TEST_F(RoomServiceTest, JoiningARoomLeavesTheLobby)
{
    Client& a = client();
    Client& b = client();
    a.send(JoinLobby{});
    // The list sent for JoinLobby arrives in this pump too and is dropped inside join(), so the
    // check at the end sees later lists alone.
    join(a, "r");
    // Changes the room's member count, which a watcher would be told about.
    join(b, "r");
    network.advance(1);
    network.pump();
    EXPECT_TRUE(a.take_of<RoomList>().empty());
}

// b sends as member 2 between a (1) and c (3), so reaching the first, the last or nobody can be
// told apart.
TEST_F(RoomServiceTest, EventsReachTheChosenReceiversStampedWithTheSendersNumber)
{
    Client& a = client();
    Client& b = client();
    Client& c = client();
    join(a, "r");
    join(b, "r");
    join(c, "r");
    drain();

    struct Case
    {
        const char* name;
        Receivers receivers;
        std::vector<MemberNumber> targets;
        std::vector<bool> reached; // a, b, c
    };
    // The fourth case lists 2 twice, yet b gets one copy. Unknown, zero and negative numbers are
    // ignored without closing the sender.
    const Case cases[] = {
        {"all includes the sender", Receivers::all, {}, {true, true, true}},
        {"others excludes the sender", Receivers::others, {}, {true, false, true}},
        {"a list reaches only listed members", Receivers::list, {3}, {false, false, true}},
        {"a list may name the sender, duplicates once", Receivers::list, {2, 2, 3}, {false, true, true}},
        {"unknown numbers are skipped", Receivers::list, {9, 0, -4}, {false, false, false}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        b.send(RaiseEvent{42, k.receivers, k.targets, true, {1, 2, 3}});
        network.pump();
        Client* all[] = {&a, &b, &c};
        for (std::size_t i = 0; i < 3; ++i)
        {
            auto events = all[i]->take_of<Event>();
            // Asserts the exact number, so a duplicate fails just like a missing event.
            ASSERT_EQ(events.size(), k.reached[i] ? 1u : 0u) << "client " << i;
            if (!events.empty())
            {
                EXPECT_EQ(events[0], (Event{2, 42, {1, 2, 3}}));
            }
        }
    }
}

TEST_F(RoomServiceTest, EventsOfOneSenderKeepTheirOrder)
{
    Client& a = client();
    Client& b = client();
    join(a, "r");
    join(b, "r");
    drain();
    // Twenty events plus greeting and join stay below the 50 messages allowed per second. Codes
    // start at 1, which is why event i must have code i + 1.
    for (std::uint8_t code = 1; code <= 20; ++code)
        a.send(RaiseEvent{code, Receivers::others, {}, true, {}});
    network.pump();
    auto events = b.take_of<Event>();
    ASSERT_EQ(events.size(), 20u);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].code, i + 1);
}

// Receivers trust the sender number, so it must come from the connection and not from anything the
// client writes.
TEST_F(RoomServiceTest, AClientCannotRelayUnderAnotherNumber)
{
    Client& a = client();
    Client& b = client();
    join(a, "r");
    join(b, "r");
    drain();
    // Content that claims to come from member 1 is opaque bytes: the stamp is the connection's member number.
    Bytes forged = encode(ServiceMessage(Event{1, 5, {}}));
    b.send(RaiseEvent{5, Receivers::others, {}, true, forged});
    // The stream carries the same bytes, and take() checks that it arrives on the stream channel;
    // the sender is compared for the event.
    b.send(SendStream{7, forged});
    network.pump();
    auto events = a.take_of<Event>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sender, 2);
    EXPECT_EQ(events[0].content, forged);

    // A service message sent as if from the service is not a client message at all.
    b.send_raw(control_channel, forged);
    network.pump();
    EXPECT_TRUE(a.take_of<Event>().empty());
    // Service messages use tags that the client decoder does not know, so the connection ends as
    // malformed and nothing is relayed.
    EXPECT_EQ(b.endpoint().close_cause(), Cause::malformed);
}

// A stream has no receiver choice: it goes to the others in the room, not back to its sender and
// not to another room.
TEST_F(RoomServiceTest, StreamsGoToEveryOtherMemberOnTheStreamChannel)
{
    Client& a = client();
    Client& b = client();
    Client& c = client();
    Client& outsider = client();
    join(a, "r");
    join(b, "r");
    join(c, "r");
    join(outsider, "elsewhere");
    drain();
    a.send(SendStream{1001, {9, 9}});
    network.pump();
    EXPECT_TRUE(a.take().empty());
    EXPECT_TRUE(outsider.take().empty());
    for (Client* other : {&b, &c})
    {
        auto streams = other->take_of<Stream>();
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0], (Stream{1, 1001, {9, 9}}));
    }
}

// Each case breaks one rule from inside a room that two well-behaved members share, and the harm
// must stay with the connection that caused it.
TEST_F(RoomServiceTest, BadInputClosesOnlyThatConnection)
{
    struct Case
    {
        const char* name;
        std::uint8_t channel;
        Bytes bytes;
        Cause cause;
    };
    // Most of these are valid messages in the wrong place or at the wrong time. The large one
    // carries 2,000 bytes against the limit of 1,024.
    const Case cases[] = {
        {"undecodable bytes", control_channel, {0xc1, 0x00}, Cause::malformed},
        {"over the size limit", stream_channel, encode(ClientMessage(SendStream{1, Bytes(2000, 0)})),
         Cause::too_large},
        {"a second greeting", control_channel, encode(ClientMessage(Hello{protocol_version, "1"})),
         Cause::out_of_order},
        {"a stream on the control channel", control_channel, encode(ClientMessage(SendStream{1, {}})),
         Cause::out_of_order},
        {"an event on the stream channel", stream_channel,
         encode(ClientMessage(RaiseEvent{1, Receivers::all, {}, true, {}})), Cause::out_of_order},
        {"an unknown channel", 5, encode(ClientMessage(LeaveLobby{})), Cause::out_of_order},
        {"a join while in a room", control_channel, encode(ClientMessage(JoinOrCreateRoom{"r", 0})),
         Cause::out_of_order},
    };
    Client& a = client();
    Client& b = client();
    join(a, "r");
    join(b, "r");
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // A new client for each case, since the previous one has been closed; a and b stay
        // throughout.
        Client& bad = client();
        join(bad, "r");
        // Clears the MemberEntered notices and earlier leftovers, so the flags below reflect this
        // case.
        drain();
        bad.send_raw(k.channel, k.bytes);
        // Sent after the bad message and handled in the same pump, which shows that the service
        // goes on with other connections right after closing one.
        a.send(RaiseEvent{1, Receivers::all, {}, true, {}});
        network.pump();

        EXPECT_EQ(bad.endpoint().state(), LinkState::closed);
        EXPECT_EQ(bad.endpoint().close_cause(), k.cause);
        // The Closing message can still be read after the connection has closed, so a client can
        // show why.
        auto closing = bad.take_of<Closing>();
        ASSERT_EQ(closing.size(), 1u);
        EXPECT_EQ(closing[0].cause, k.cause);
        EXPECT_FALSE(closing[0].text.empty());

        // Everyone else carries on: the event arrives, the bad member is reported gone.
        for (Client* good : {&a, &b})
        {
            auto got = good->take();
            // Flags instead of an exact list: which of the two arrives first is not part of this
            // rule.
            bool event = false, left = false;
            for (auto& m : got)
            {
                event |= std::holds_alternative<Event>(m);
                left |= std::holds_alternative<MemberLeft>(m);
            }
            EXPECT_TRUE(event);
            EXPECT_TRUE(left);
            EXPECT_EQ(good->endpoint().state(), LinkState::connected);
        }
    }
}

// Covers the states outside a room. A message that is fine elsewhere closes the connection when it
// comes too early.
TEST_F(RoomServiceTest, MessagesOutOfOrderBeforeAndOutsideARoomClose)
{
    struct Case
    {
        const char* name;
        bool greet;
        ClientMessage message;
        Cause cause;
    };
    const Case cases[] = {
        {"anything before the greeting", false, JoinLobby{}, Cause::greeting_expected},
        {"an event outside a room", true, RaiseEvent{1, Receivers::all, {}, true, {}}, Cause::out_of_order},
        {"a stream outside a room", true, SendStream{1, {}}, Cause::out_of_order},
        {"leaving no room", true, LeaveRoom{}, Cause::out_of_order},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Built directly, because client() would greet. It goes out of scope with each case and
        // ends its connection.
        Client c(network);
        if (k.greet)
            c.send(Hello{protocol_version, "1"});
        // Handled in the same pump as the greeting when there is one, so the service must accept a
        // message right behind Hello without waiting for the client to read the Welcome.
        c.send(k.message);
        network.pump();
        EXPECT_EQ(c.endpoint().close_cause(), k.cause);
    }
}

// Protocol versions must match exactly, newer ones included, and the game version has to be
// present and not too long.
TEST_F(RoomServiceTest, TheGreetingIsChecked)
{
    struct Case
    {
        const char* name;
        Hello hello;
        Cause cause; // none: accepted
    };
    const Case cases[] = {
        {"this version", {protocol_version, "1"}, Cause::none},
        {"a newer protocol version", {protocol_version + 1, "1"}, Cause::wrong_protocol},
        {"a client of the first protocol, before resume tokens", {1, "1"}, Cause::wrong_protocol},
        {"a client of the second protocol, which cannot read a redirect", {2, "1"}, Cause::wrong_protocol},
        {"empty game version", {protocol_version, ""}, Cause::bad_game_version},
        {"game version too long", {protocol_version, std::string(33, 'v')}, Cause::bad_game_version},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Client c(network);
        c.send(k.hello);
        network.pump();
        auto got = c.take();
        // One message either way: a Welcome when accepted, or a Closing when refused.
        ASSERT_EQ(got.size(), 1u);
        if (k.cause == Cause::none)
        {
            // The 1024 is max_message_bytes from default_def(): the Welcome tells the client the
            // size limit.
            EXPECT_EQ(std::get<Welcome>(got[0]), (Welcome{protocol_version, 1024}));
            EXPECT_EQ(c.endpoint().state(), LinkState::connected);
            continue;
        }
        EXPECT_EQ(c.endpoint().close_cause(), k.cause);
        const Closing& closing = std::get<Closing>(got[0]);
        EXPECT_EQ(closing.cause, k.cause);
        if (k.cause == Cause::wrong_protocol)
        {
            // The text names both versions, so a player or an operator can see which side is out
            // of date.
            std::string expected = "protocol version " + std::to_string(k.hello.protocol) +
                                   " is not supported; this service speaks " + std::to_string(protocol_version);
            EXPECT_EQ(closing.text, expected);
        }
    }
}

// Checks both sides of the limit: 50 messages in a second pass and 51 close the sender, while the
// member that received them stays.
TEST_F(RoomServiceTest, APeerOverTheRateLimitIsDisconnected)
{
    Client& a = client();
    Client& b = client();
    join(a, "r");
    join(b, "r");
    drain();
    network.advance(1.0);
    network.pump();
    // 50 per second are allowed (the greeting and join were counted in an earlier second).
    for (int i = 0; i < 50; ++i)
        a.send(SendStream{1, {}});
    network.pump();
    EXPECT_EQ(a.endpoint().state(), LinkState::connected);
    // Starts a new second, so the first 50 do not count against the next 51.
    network.advance(1.0);
    for (int i = 0; i < 51; ++i)
        a.send(SendStream{1, {}});
    network.pump();
    EXPECT_EQ(a.endpoint().close_cause(), Cause::rate_limited);
    EXPECT_EQ(b.endpoint().state(), LinkState::connected);
    EXPECT_TRUE(logged("closed: more than 50 messages in one second"));
}

// Uses its own network, because it needs a limit of two connections.
TEST(RoomService, ConnectionsOverTheLimitAreRefused)
{
    base::Log log;
    log.set_sink([](base::LogLevel, std::string_view, std::string_view) {});
    ServiceDef def;
    def.max_connections = 2;
    LoopbackNetwork network(def, log);
    auto a = network.connect();
    auto b = network.connect();
    // The third of three connections is turned away; the two before it are not affected.
    auto c = network.connect();
    network.pump();
    EXPECT_EQ(a->state(), LinkState::connected);
    EXPECT_EQ(b->state(), LinkState::connected);
    EXPECT_EQ(c->close_cause(), Cause::server_full);
    // Destroying the endpoint ends the connection, and after a pump the service has a free slot
    // again for d.
    a.reset();
    network.pump();
    auto d = network.connect();
    network.pump();
    EXPECT_EQ(d->state(), LinkState::connected);
}

// The texts are compared literally because operators and tools search for them; changing a log
// line means changing it here too.
TEST_F(RoomServiceTest, LogsConnectionsRoomsAndAStatusLine)
{
    Client& a = client();
    join(a, "logged", 5);
    a.endpoint().disconnect();
    network.pump();
    EXPECT_TRUE(logged("peer 1 (test) connected"));
    EXPECT_TRUE(logged("room 'logged' created (game version 1, capacity 5)"));
    EXPECT_TRUE(logged("peer 1 (test) disconnected: left"));
    EXPECT_TRUE(logged("room 'logged' removed"));
    // Must come before the clock moves: 61 s passes the status interval of 60 s.
    EXPECT_FALSE(logged("status:"));
    network.advance(61);
    network.pump();
    EXPECT_TRUE(logged("status: 0 rooms, 0 members, 0 connections"));
}

// A connection that stays silent would hold its slot, so it has a deadline. The test places it
// between 2.9 s and 3.1 s after connecting.
TEST_F(RoomServiceTest, AConnectionThatNeverGreetsIsClosedAtTheDeadlineWithOneSummaryLine)
{
    Client& greeted = client();
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 5; ++i)
        silent.push_back(std::make_unique<Client>(network));
    // Lets the service take up the connections before time moves on, so their waiting is measured
    // from here.
    network.pump();
    network.advance(2.9);
    network.pump();
    for (auto& c : silent)
        EXPECT_EQ(c->endpoint().state(), LinkState::connected);
    network.advance(0.2);
    network.pump();
    for (auto& c : silent)
    {
        EXPECT_EQ(c->endpoint().close_cause(), Cause::greeting_late);
        // Even a client that never said anything is told why it was closed.
        EXPECT_EQ(c->take_of<Closing>().size(), 1u);
    }
    EXPECT_EQ(greeted.endpoint().state(), LinkState::connected);
    EXPECT_EQ(network.service().stats().limits[std::size_t(Limit::greeting_late)], 5u);
    EXPECT_FALSE(logged("closed: no greeting")) << "a flood of silent connections must not write a line each";
    // The summary gathers a period's limit hits and is written once that period has passed, hence
    // the extra second.
    network.advance(1.0);
    network.pump();
    std::size_t summaries = 0;
    for (const std::string& l : lines)
        if (l.find("limits in the last") != std::string::npos)
        {
            ++summaries;
            // All five come from the address "test", so the line counts one address. That tells
            // one misbehaving host from many.
            EXPECT_NE(l.find("5 connections without a greeting in time (from 1 address)"), std::string::npos) << l;
        }
    EXPECT_EQ(summaries, 1u);
}

/// Two members in "r": `a` (number 1, the room master) and `b` (number 2), with a's token.
class ResumeTest : public RoomServiceTest
{
protected:
    // The join order gives a number 1 and with it the role of master. Draining leaves both queues
    // empty, so the tests can check that nothing was sent.
    ResumeTest()
    {
        a = &client();
        b = &client();
        token = join(*a, "r").token;
        join(*b, "r");
        drain();
    }

    /// A new connection (a new port, say) that greets and asks for a place.
    Client& resume(const std::string& room, MemberNumber number, const ResumeToken& t)
    {
        // The answer to the Resume is left in the queue for the caller. The new client is also the
        // last in `clients`, which one test relies on.
        Client& c = client();
        c.send(Resume{room, number, t});
        network.pump();
        return c;
    }

    Client* a = nullptr;
    Client* b = nullptr;
    ResumeToken token{};
};

// Follows one outage from drop to return. The room goes on as if the member were there, and the
// others notice neither its absence nor its return.
TEST_F(ResumeTest, ADroppedMemberKeepsItsPlaceAndGetsBackWhatTheRoomSentMeanwhile)
{
    EXPECT_NE(token, ResumeToken{}) << "every join hands out a token";
    a->endpoint().drop();
    network.pump();
    EXPECT_TRUE(b->take().empty()) << "the others see no member-left";
    EXPECT_EQ(network.service().stats().held, 1u);
    // A held place still counts as a member, so the room stays as full as before.
    EXPECT_EQ(network.service().stats().members, 2u);

    // Of these three events the first alone is kept for a: it is reliable and addressed to it.
    b->send(RaiseEvent{7, Receivers::all, {}, true, {1, 2}});
    b->send(RaiseEvent{8, Receivers::all, {}, false, {3}}); // unreliable: not kept
    b->send(RaiseEvent{9, Receivers::list, {2}, true, {4}}); // not for the absent member
    // Nine seconds is still inside the grace period, which another test shows to be over at ten.
    network.advance(9.0);
    network.pump();
    b->take();

    Client& back = resume("r", 1, token);
    auto got = back.take();
    // Resumed comes first, so the client knows its place again before the kept events arrive.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<Resumed>(got[0]), (Resumed{"r", 1, 1}));
    EXPECT_EQ(std::get<Event>(got[1]), (Event{2, 7, {1, 2}}));
    EXPECT_TRUE(b->take().empty()) << "the others see no member-entered";
    EXPECT_EQ(network.service().stats().held, 0u);

    back.send(RaiseEvent{5, Receivers::others, {}, true, {}});
    network.pump();
    auto relayed = b->take_of<Event>();
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].sender, 1) << "same number, and still the room master";
    // If the master role had passed to b during the outage, its leaving would now produce a
    // MasterChanged.
    b->send(LeaveRoom{});
    network.pump();
    EXPECT_TRUE(back.take_of<MasterChanged>().empty());
}

// Each wrong claim gets the same cause, so the answer does not reveal whether the room, the number
// or the token was at fault.
TEST_F(ResumeTest, AResumeThatDoesNotMatchAKeptPlaceIsRefusedAndTheConnectionStays)
{
    a->endpoint().drop();
    network.pump();
    ResumeToken wrong = token;
    // Flips a single bit in the last byte, so a comparison that stopped early would accept it.
    wrong[15] ^= 1;
    struct Case
    {
        const char* name;
        std::string room;
        MemberNumber number;
        ResumeToken token;
    };
    // In the second case number 2 belongs to b, who is connected: a's token must not open another
    // member's place.
    const Case cases[] = {
        {"wrong token", "r", 1, wrong},
        {"another member's number", "r", 2, token},
        {"unknown room", "q", 1, token},
        {"a number never given", "r", 9, token},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Client& c = resume(k.room, k.number, k.token);
        auto refused = c.take_of<ResumeRefused>();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].cause, Cause::cannot_resume);
        EXPECT_EQ(c.endpoint().state(), LinkState::connected);
    }
    EXPECT_EQ(network.service().stats().held, 1u) << "failed guesses do not cost the member its place";
    // Looks for the first four raw bytes of the token in each log line, since whoever has a token
    // can claim the place.
    for (const std::string& l : lines)
        EXPECT_EQ(l.find(std::string(reinterpret_cast<const char*>(token.data()), 4)), std::string::npos);
}

// Giving up the place looks to the others like an ordinary departure: the member leaves, then the
// next master is named.
TEST_F(ResumeTest, AfterTheGracePeriodTheMemberLeavesAsBeforeAndCannotComeBack)
{
    a->endpoint().drop();
    network.pump();
    // Exactly the grace period is enough to end it.
    network.advance(10.0);
    network.pump();
    auto got = b->take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<MemberLeft>(got[0]).member, 1);
    EXPECT_EQ(std::get<MasterChanged>(got[1]).master, 2);
    EXPECT_EQ(resume("r", 1, token).take_of<ResumeRefused>().size(), 1u);
    // clients.back() is the connection whose resume was just refused. It joins normally and gets
    // 3, because number 1 is not given out again.
    EXPECT_EQ(join(*clients.back(), "r").self, 3) << "a late one gets a fresh entry";
}

// A deliberate disconnect gives the place up at once, and its token is worthless from then on.
TEST_F(ResumeTest, OnlyASilentConnectionKeepsItsPlace)
{
    a->endpoint().disconnect(); // a goodbye: the member left
    network.pump();
    EXPECT_EQ(b->take_of<MemberLeft>().size(), 1u);
    EXPECT_EQ(resume("r", 1, token).take_of<ResumeRefused>().size(), 1u);
}

// A client may notice a broken link before the service does. The token proves who it is, so the
// new connection takes the place and the old one is closed.
TEST_F(ResumeTest, AResumeReplacesAConnectionTheServiceHasNotSeenDieYet)
{
    Client& back = resume("r", 1, token);
    EXPECT_EQ(back.take_of<Resumed>().size(), 1u);
    EXPECT_EQ(a->endpoint().close_cause(), Cause::replaced);
    EXPECT_TRUE(b->take().empty());
    // Addressed to number 1, which must now mean the new connection.
    b->send(RaiseEvent{3, Receivers::list, {1}, true, {}});
    network.pump();
    EXPECT_EQ(back.take_of<Event>().size(), 1u);
}

// Events kept for an absent member use memory, so the place is given up when they exceed
// max_queued_bytes.
TEST(RoomService, AKeptPlaceWhoseBacklogOverflowsIsGivenUp)
{
    base::Log log;
    log.set_sink([](base::LogLevel, std::string_view, std::string_view) {});
    ServiceDef def;
    def.max_queued_bytes = 1000;
    LoopbackNetwork network(def, log);
    auto a = network.connect();
    auto b = network.connect();
    // a is handled first and becomes member 1; b is member 2.
    for (auto* e : {a.get(), b.get()})
    {
        e->send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
        e->send(control_channel, encode(ClientMessage(JoinOrCreateRoom{"r", 0})));
    }
    network.pump();
    a->drop();
    network.pump();
    (void)b->poll().size();
    // Each kept event is 106 bytes: 100 of content and 6 of framing. Nine make 954 and fit into
    // 1,000; the tenth makes 1,060.
    for (int i = 0; i < 9; ++i)
        b->send(control_channel, encode(ClientMessage(RaiseEvent{1, Receivers::all, {}, true, Bytes(100, 0)})));
    network.pump();
    EXPECT_EQ(network.service().stats().held, 1u);
    b->send(control_channel, encode(ClientMessage(RaiseEvent{1, Receivers::all, {}, true, Bytes(100, 0)})));
    network.pump();
    // The place is gone well before any grace period, as the clock has not moved in this test.
    EXPECT_EQ(network.service().stats().held, 0u);
    EXPECT_EQ(network.service().stats().members, 1u);
    bool left = false;
    for (const LinkMessage& m : b->poll())
        if (auto d = decode_service_message(m.bytes); d.ok() && std::holds_alternative<MemberLeft>(d.value()))
            left = true;
    // b is told in the usual way that the member left.
    EXPECT_TRUE(left);
}

// Other tests depend on this: they queue several actions and then let one pump carry them out.
TEST(Loopback, NothingMovesUntilPumped)
{
    base::Log log;
    log.set_sink([](base::LogLevel, std::string_view, std::string_view) {});
    LoopbackNetwork network(ServiceDef{}, log);
    auto e = network.connect();
    EXPECT_EQ(e->state(), LinkState::connecting);
    // Sending before the connection is up is allowed; the greeting waits and is delivered by the
    // pump.
    e->send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
    EXPECT_TRUE(e->poll().empty());
    EXPECT_EQ(network.service().stats().peers, 0u);
    network.pump();
    EXPECT_EQ(e->state(), LinkState::connected);
    // The one message is the answer to the greeting.
    EXPECT_EQ(e->poll().size(), 1u);
    e->disconnect();
    // The client's side closes immediately, while the service still counts the peer until the next
    // pump.
    EXPECT_EQ(e->state(), LinkState::closed);
    EXPECT_EQ(network.service().stats().peers, 1u);
    network.pump();
    EXPECT_EQ(network.service().stats().peers, 0u);
}

} // namespace
} // namespace service
