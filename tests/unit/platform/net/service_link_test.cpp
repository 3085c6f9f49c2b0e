// The net client over the room service: lobby, rooms, events and streams through the in-memory network, the
// ways a connection ends, and the ENet link with the service started in-process.
#include "support/allocation_counter.h"
#include "support/free_port.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include "platform/net_client.h"
#include "platform/host/service_link.h"
#include "platform/world.h"
#include "service/enet_server.h"
#include "service/loopback.h"
#include "service/protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

using namespace platform;

namespace
{

/// Writes down every notification, one line each, and keeps the events.
class Recorder : public Component, public NetListener
{
public:
    // One event as it arrived. The content is copied, so a test can compare it long after the
    // callback has returned.
    struct Got
    {
        std::uint8_t code;
        Value content;
        int sender;
    };
    // Tests clear this to begin a new window of observation; until then old lines stay and still
    // satisfy saw().
    std::vector<std::string> lines;
    std::vector<Got> events;
    std::vector<RoomInfo> last_list;
    std::string refused;
    // Starts as client_asked, so this value alone does not show that a connection ended; the
    // "disconnected" line does.
    DisconnectCause cause = DisconnectCause::client_asked;
    std::string detail;

    // Registration happens on creation, so a recorder added before the first connect misses none
    // of the notifications that follow.
    void on_create() override { world().net().add_listener(*this, *this); }
    void on_connected_to_master() override { lines.push_back("connected"); }
    // The list comes as a span over somebody else's storage, so its elements are copied here. A
    // later list replaces the earlier one rather than adding to it.
    void on_room_list(std::span<const RoomInfo> rooms) override
    {
        last_list.assign(rooms.begin(), rooms.end());
        lines.push_back("list");
    }
    // The number is read from the client inside the callback, so this line also records that the
    // client knew its own number by the time it announced the join.
    void on_joined_room() override { lines.push_back("joined " + std::to_string(world().net().local_member())); }
    void on_join_room_failed(const std::string& cause_text) override
    {
        refused = cause_text;
        lines.push_back("refused");
    }
    void on_member_entered(int m) override { lines.push_back("entered " + std::to_string(m)); }
    void on_member_left(int m) override { lines.push_back("left " + std::to_string(m)); }
    void on_master_changed(int m) override { lines.push_back("master " + std::to_string(m)); }
    void on_disconnected(DisconnectCause c, const std::string& d) override
    {
        cause = c;
        detail = d;
        lines.push_back("disconnected");
    }
    // This copy allocates on each event, which is why the tests that count allocations destroy
    // their recorders first.
    void on_event(std::uint8_t code, const Value& content, int sender) override
    {
        events.push_back({code, content, sender});
    }
    // Compares whole lines, so "entered 2" is not found in "entered 21". It looks through
    // everything since the last clear, so a line from an earlier join still counts.
    [[nodiscard]] bool saw(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

/// The observed component of a test view: streams a position.
class Mover : public Component, public StreamObserver
{
public:
    // The last position read from a stream. A value that is no Vec3 leaves it alone but still
    // raises the read count, so the two can be checked separately.
    Vec3 seen;
    int reads = 0;
    // Exactly one value is written and read_stream() takes exactly one back; the two must stay in
    // step.
    void write_stream(Stream& out) override { out.write(object().position()); }
    void read_stream(Stream& in, int) override
    {
        if (auto p = in.read().as_vec3())
            seen = *p;
        ++reads;
    }
};

/// A bigger observer, so it is not made where a destroyed Mover was.
class LateMover : public Mover
{
public:
    std::array<float, 8> spare{};
};

// A game of its own: one world with its net client and a recorder. No link is set here;
// Room::add() or the test does that before the member connects to a service.
struct Member
{
    // Must stay declared before the recorder pointer, whose initializer uses this world.
    std::unique_ptr<World> world = test::make_engine_world();
    Recorder* rec = &world->create_object("recorder").add_component<Recorder>();

    NetClient& net() { return world->net(); }
};

/// Several members on one in-memory service, stepped frame by frame.
struct Room
{
    // The declaration order matters here. The network is built with this log, and the members come
    // last so that they are destroyed first, while the network their links were made from still
    // exists.
    Log log;
    explicit Room(service::ServiceDef def = {}) : network(def, log) { log.set_level(LogLevel::warning); }
    service::LoopbackNetwork network;
    std::vector<std::unique_ptr<Member>> members;

    // Members sit behind pointers, so a reference returned here stays valid when the vector grows
    // with the next add(). The address counts from one: the first member is "member1", the name
    // the tests pass to drop().
    Member& add()
    {
        members.push_back(std::make_unique<Member>());
        Member& m = *members.back();
        // Each member on its own address, so that one member's network can die alone.
        m.net().set_link(make_loopback_link(network, m.world->log(), "member" + std::to_string(members.size())));
        return m;
    }
    // Members step first, then the service's clock moves by the same 1/60 s, then the network
    // carries what was sent. A message therefore reaches a member that was already stepped in the
    // next frame, not in this one.
    void frame()
    {
        for (auto& m : members)
            test::pump(*m->world, 1, 1.0f / 60);
        network.advance(1.0 / 60);
        network.pump();
    }
    // Checks before each frame, so a condition that already holds costs no frame. The default of
    // 300 frames is 5 simulated seconds. The condition runs once more for the result, so it must
    // be harmless to repeat.
    template <typename F> bool until(F&& done, int frames = 300)
    {
        for (int i = 0; i < frames && !done(); ++i)
            frame();
        return done();
    }
    // Returns true once the join is settled either way: in the room or refused. A test that needs
    // the member inside must check in_room() as well, unless a refusal is impossible in its setup.
    bool join(Member& m, const std::string& room, std::uint8_t capacity = 0)
    {
        // Connects only from the disconnected state, so a member that is already connected, for
        // instance in the lobby, joins over the connection it has.
        if (m.net().state() == ClientState::disconnected)
        {
            m.net().connect("1");
            if (!until([&] { return m.net().state() == ClientState::connected; }))
                return false;
        }
        m.net().join_or_create_room(room, capacity);
        return until([&] { return m.net().in_room() || m.rec->saw("refused"); });
    }
};

/// A raw client of the service, for sending what no honest game sends.
struct RawClient
{
    // Holds the raw connection for as long as the client lives. It has no NetClient above it, so
    // nothing says hello or joins on its behalf; a test sends these messages itself.
    std::unique_ptr<service::LoopbackEndpoint> endpoint;
    explicit RawClient(service::LoopbackNetwork& n) : endpoint(n.connect("raw")) {}
    // Goes out on the control channel unless told otherwise; stream data must name the stream
    // channel.
    void send(const service::ClientMessage& m, std::uint8_t channel = service::control_channel)
    {
        endpoint->send(channel, service::encode(m));
    }
};

using test::free_udp_port;

} // namespace

TEST(ServiceLink, MembersMeetInARoomWithNumbersMasterAndEntries)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    // The first member waits in the lobby without a room, so it can watch the room list change
    // while the second one creates a room.
    a.net().connect("1");
    ASSERT_TRUE(r.until([&] { return a.rec->saw("connected"); }));
    a.net().join_lobby();
    ASSERT_TRUE(r.until([&] { return a.rec->saw("list"); }));
    EXPECT_TRUE(a.rec->last_list.empty()) << "the first list comes at once, empty";

    // The room does not exist yet, so this join creates it and the joiner becomes member 1 and
    // master.
    ASSERT_TRUE(r.join(b, "warehouse", 8));
    EXPECT_EQ(b.net().local_member(), 1);
    EXPECT_TRUE(b.net().is_master());
    // The list seen so far was empty, so a non-empty one can only be the update that followed the
    // new room.
    ASSERT_TRUE(r.until([&] { return !a.rec->last_list.empty(); }));
    EXPECT_EQ(a.rec->last_list[0].name, "warehouse");
    EXPECT_EQ(a.rec->last_list[0].capacity, 8);
    EXPECT_EQ(a.rec->last_list[0].member_count, 1);

    ASSERT_TRUE(r.join(a, "warehouse", 8));
    // Numbers follow the order of entering the room, not of connecting: this member connected
    // first but entered second.
    EXPECT_EQ(a.net().local_member(), 2);
    EXPECT_EQ(a.net().master(), 1);
    EXPECT_EQ(std::vector<int>(a.net().members().begin(), a.net().members().end()), (std::vector<int>{1, 2}));
    ASSERT_TRUE(r.until([&] { return b.rec->saw("entered 2"); }));
    EXPECT_FALSE(b.net().in_lobby());
}

TEST(ServiceLink, EventsReachTheirReceiversStampedWithTheSenderAndKeepTheirContent)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    Member& c = r.add();
    // Joining one after the other fixes the numbers: a is 1, b is 2 and c is 3. The target list
    // and the sender checks below rely on that.
    for (Member* m : {&a, &b, &c})
        ASSERT_TRUE(r.join(*m, "courtyard"));
    // One value of each content shape used here, nested in a list, so a single comparison at the
    // far end covers them all.
    const Value content(Value::ObjectArray{Value(7), Value(2.5f), Value(true), Value("Anna"), Value(Vec3{1, 2, 3}),
                                           Value(Quat{0, 0, 0, 1}), Value(std::vector<std::int32_t>{4, 5}),
                                           Value(std::vector<bool>{true, false})});
    a.net().raise_event(10, content, {.receivers = Receivers::all});
    a.net().raise_event(11, Value(1), {.receivers = Receivers::others});
    // Only member 3 is named. In total c should hear three events, b two (10 and 11) and a one
    // (its own event 10).
    a.net().raise_event(12, Value(2), {.receivers = Receivers::list, .targets = {3}});
    // Waits for the members whose counts are known to be complete then; the extra frame after it
    // gives a surplus event time to show up before the exact counts are checked.
    ASSERT_TRUE(r.until([&] { return c.rec->events.size() == 3 && a.rec->events.size() == 1; }));
    r.frame();

    ASSERT_EQ(a.rec->events.size(), 1u) << "the sender hears only its event to all";
    EXPECT_EQ(a.rec->events[0].code, 10);
    EXPECT_EQ(a.rec->events[0].content, content);
    ASSERT_EQ(b.rec->events.size(), 2u) << "member 2 is not on the list";
    EXPECT_EQ(b.rec->events[1].code, 11);
    ASSERT_EQ(c.rec->events.size(), 3u);
    for (const auto& e : c.rec->events)
        EXPECT_EQ(e.sender, 1);
    EXPECT_EQ(c.rec->events[2].code, 12) << "events of one sender arrive in order";
}

TEST(ServiceLink, ContentThatDoesNotDecodeIsDroppedAndTheSenderIsTheConnectionNotTheContent)
{
    Room r;
    Member& a = r.add();
    ASSERT_TRUE(r.join(a, "rooftops"));
    RawClient raw(r.network);
    // The greeting has to come before the join, as a real client would do it. The raw client
    // enters second and so becomes member 2.
    raw.send(service::Hello{.game_version = "1"});
    raw.send(service::JoinOrCreateRoom{"rooftops", 0});
    // A double is no content type of ours; then a good event, which claims nothing about who sent it.
    raw.send(service::RaiseEvent{.code = 8, .receivers = service::Receivers::others, .content = {0xcb, 0, 0, 0, 0, 0,
                                                                                                  0, 0, 0}});
    // Sent after the undecodable event on the same channel, so once this one has arrived the other
    // has had its turn. A count of one then means that it was dropped, not that it was late.
    raw.send(service::RaiseEvent{.code = 8, .receivers = service::Receivers::others, .content = {0xa2, 'h', 'i'}});
    ASSERT_TRUE(r.until([&] { return !a.rec->events.empty(); }));
    ASSERT_EQ(a.rec->events.size(), 1u);
    EXPECT_EQ(a.rec->events[0].content, Value("hi"));
    // The raw client never states a number; the 2 comes from the connection the event came in on.
    EXPECT_EQ(a.rec->events[0].sender, 2);
}

TEST(ServiceLink, StreamsGoByViewIdentifierToCopiesAndOnlyFromTheViewsOwner)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    // The same character on both members: a owns it, b holds the copy.
    auto make_view = [](Member& m, int id) {
        // Both members build the same object by hand and give it the same identifier. That
        // identifier is the only thing that ties the two views together across the network.
        SceneObject& o = m.world->create_object("character");
        NetworkView& v = o.add_component<NetworkView>();
        Mover& mv = o.add_component<Mover>();
        v.set_view_id(id);
        return &mv;
    };
    // The owner can be read from the identifier: member 1 gets numbers from 1000 to 1999, and 1001
    // / 1000, for example, is 1 in integer division.
    int id = a.net().allocate_view_id();
    EXPECT_EQ(id / 1000, 1);
    Mover* owner = make_view(a, id);
    Mover* copy = make_view(b, id);
    // Differs from a fresh object's position, so the value seen on the copy must have come through
    // the stream.
    owner->object().set_position({4, 0, -2});
    ASSERT_TRUE(r.until([&] { return copy->reads > 0; }));
    EXPECT_EQ(copy->seen, (Vec3{4, 0, -2}));
    EXPECT_EQ(owner->reads, 0) << "the owner writes, never reads";

    // About 10 writes a second at the default rate.
    int before = copy->reads;
    // 120 frames of 1/60 s are 2 seconds, so about 20 writes at 10 a second. The tolerance of 3
    // covers where the window falls between writes.
    for (int i = 0; i < 120; ++i)
        r.frame();
    EXPECT_NEAR(copy->reads - before, 20, 3);

    // The copy's observed component is replaced: the stream reaches the new one, not where the old one was.
    SceneObject& copy_object = copy->object();
    // Destroys the component only; its object and view stay. The object reference was taken
    // beforehand because the component pointer must not be used after this.
    b.world->destroy(*copy);
    // A frame passes before anything new is created, so the world can finish removing the old
    // component and its place can be taken.
    r.frame();
    // Something else takes the old component's place, so a pointer kept to it would lead the stream astray.
    Mover& bystander = b.world->create_object("bystander").add_component<Mover>();
    Mover& replaced = copy_object.add_component<LateMover>();
    // A position not sent before, so seeing it in the new component proves that a fresh stream
    // write got there.
    owner->object().set_position({1, 2, 3});
    ASSERT_TRUE(r.until([&] { return replaced.seen == Vec3{1, 2, 3}; }));
    EXPECT_EQ(bystander.reads, 0);
    // The old pointer refers to a destroyed component, so the rest of the test goes on with its
    // replacement.
    copy = &replaced;
    owner->object().set_position({4, 0, -2});
    ASSERT_TRUE(r.until([&] { return copy->seen == Vec3{4, 0, -2}; }));

    // A third member writing under a's identifier moves nothing.
    RawClient raw(r.network);
    raw.send(service::Hello{.game_version = "1"});
    raw.send(service::JoinOrCreateRoom{"warehouse", 0});
    // Lets the service handle the greeting and the join first, so that the raw client is a member
    // of the room when its streams arrive. It is then refused for not owning the view, not for
    // being outside.
    r.frame();
    owner->object().set_position({4, 0, -2});
    service::Bytes forged = {0x91, 0xc7, 12, 1, 0, 0, 0x20, 0x41, 0, 0, 0x20, 0x41, 0, 0, 0x20, 0x41};
    r.frame();
    int reads = copy->reads;
    for (int i = 0; i < 3; ++i)
    {
        // One forged write per frame, on the channel that real streams use. Had they been
        // accepted, the copy would have counted three more reads.
        raw.send(service::SendStream{.view_id = id, .data = forged}, service::stream_channel);
        r.frame();
    }
    EXPECT_EQ(copy->seen, (Vec3{4, 0, -2}));
    // The owner writes about every sixth frame, so at most one of its own writes falls into these
    // three frames. Two or more reads would mean that a forged one got through.
    EXPECT_LE(copy->reads - reads, 1) << "only a's own writes were read";
}

TEST(ServiceLink, AFullRoomRefusesTheJoinWithItsCauseAndTheClientStaysConnected)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    // A capacity of one is used up by the member that creates the room.
    ASSERT_TRUE(r.join(a, "rooftops", 1));
    // Succeeds because a refusal settles the join too; the lines below check that it really was
    // one.
    ASSERT_TRUE(r.join(b, "rooftops", 1));
    EXPECT_TRUE(b.rec->saw("refused"));
    // Finding the text at position 0 makes this a test of the beginning, so further detail may
    // follow the cause.
    EXPECT_EQ(b.rec->refused.rfind("room full", 0), 0u) << b.rec->refused;
    EXPECT_FALSE(b.net().in_room());
    EXPECT_EQ(b.net().state(), ClientState::connected);
    // Getting a room list after the refusal shows that the connection still works, not merely that
    // the state says so.
    b.net().join_lobby();
    ASSERT_TRUE(r.until([&] { return b.rec->saw("list"); }));
}

TEST(ServiceLink, EveryEndIsOneDisconnectedNotificationWithItsCause)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    // The member that leaves is number 1 and master, so the other one should see both the
    // departure and the change of master.
    a.net().disconnect();
    ASSERT_TRUE(r.until([&] { return a.rec->saw("disconnected"); }));
    EXPECT_EQ(a.rec->cause, DisconnectCause::client_asked);
    EXPECT_EQ(a.net().state(), ClientState::disconnected);
    ASSERT_TRUE(r.until([&] { return b.rec->saw("left 1"); }));
    EXPECT_TRUE(b.rec->saw("master 2")) << "the role passes to the lowest remaining number";

    // Ended from the service's side this time, so the cause and the text must come from there and
    // not from the client.
    r.network.service().close_all(service::Cause::shutting_down);
    ASSERT_TRUE(r.until([&] { return b.rec->saw("disconnected"); }));
    EXPECT_EQ(b.rec->cause, DisconnectCause::closed_by_service);
    EXPECT_EQ(b.rec->detail, "service shutting down");

    // After the end, a new connect reaches the service again.
    b.rec->lines.clear();
    ASSERT_TRUE(r.join(b, "warehouse"));
    // Both members had left, so the room is made anew and its numbering starts at 1 again. A room
    // that still has a member goes on counting instead.
    EXPECT_EQ(b.net().local_member(), 1);
}

TEST(ServiceLink, JoiningWithoutAConnectionIsRefusedRatherThanLeftHanging)
{
    Room r;
    Member& a = r.add();
    // There was no connect() before this. The client must answer by itself, since no service will
    // ever hear of the request.
    a.net().join_or_create_room("warehouse", 8);
    ASSERT_TRUE(r.until([&] { return a.rec->saw("refused"); }));
    EXPECT_EQ(a.net().state(), ClientState::disconnected);
}

/// Sends every new room elsewhere a number of times, then lets this process have it. The in-memory network has
/// one service, so a followed redirect comes back to it.
class RedirectingDirectory final : public service::Directory
{
public:
    // How many of the first claims are answered as held elsewhere. With 2, the first and second
    // claims are redirected and the third is granted.
    int redirects = 0;
    std::string address = "127.0.0.1:7002";
    int claims = 0;

    const std::string& owner() const override { return owner_; }
    // The answer is not returned but queued until the service polls, so a claim is settled in a
    // later step, as with a directory that takes time to reply.
    void claim(const service::RoomKey& key) override
    {
        ++claims;
        auto outcome = claims <= redirects ? service::ClaimAnswer::Outcome::held : service::ClaimAnswer::Outcome::ours;
        answers_.push_back({key, outcome, address});
    }
    void publish(std::vector<service::ListedRoom>) override {}
    void release(const service::RoomKey&) override {}
    // Hands over each answer once. A moved-from vector has no promised content, so it is cleared
    // before it is used again.
    service::DirectoryNews poll() override
    {
        service::DirectoryNews news;
        news.claims = std::move(answers_);
        answers_.clear();
        return news;
    }

private:
    std::string owner_ = "here";
    std::vector<service::ClaimAnswer> answers_;
};

TEST(ServiceLink, ARedirectedJoinIsFollowedOnItsOwnAtMostTwiceAndOnlyToAHostAndPort)
{
    struct Case
    {
        const char* name;
        int redirects;
        const char* address;
        bool joined;
        int claims;          // joins the service saw
        const char* refused; // a piece of the refusal
    };
    // Each attempt to join makes one claim, so a followed redirect adds one: two redirects give
    // three claims. In the loop case the third claim is redirected as well, and instead of a
    // fourth attempt the player gets a refusal. An unusable address is not followed at all, so the
    // count stays at one.
    const Case cases[] = {
        {"one redirect: the player sees one join", 1, "127.0.0.1:7002", true, 2, ""},
        {"two redirects", 2, "rooms-2.example.org:7002", true, 3, ""},
        {"a third is a loop", 3, "127.0.0.1:7002", false, 3, "more than 2 times"},
        {"not a host and port", 1, "$(reboot):7002", false, 1, "unusable address"},
        {"no port", 1, "127.0.0.1", false, 1, "unusable address"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Room r;
        RedirectingDirectory directory;
        directory.redirects = k.redirects;
        directory.address = k.address;
        // Set before the member joins, so that the very first claim already goes to this
        // directory.
        r.network.service().use_directory(directory);
        Member& a = r.add();
        // True for the refused cases as well, because join() waits only for an outcome; the
        // expectation below tells which one it was.
        ASSERT_TRUE(r.join(a, "warehouse", 8));
        EXPECT_EQ(a.net().in_room(), k.joined);
        EXPECT_EQ(directory.claims, k.claims);
        // Following a redirect means connecting again, but the game must not notice: one
        // "connected" and no "disconnected", however many hops there were.
        EXPECT_EQ(std::count(a.rec->lines.begin(), a.rec->lines.end(), "connected"), 1);
        EXPECT_FALSE(a.rec->saw("disconnected"));
        if (k.joined)
            EXPECT_TRUE(a.rec->saw("joined 1"));
        else
            EXPECT_NE(a.rec->refused.find(k.refused), std::string::npos) << a.rec->refused;
    }
}

TEST(ServiceLink, OfflineModeIsARoomOfOneThatEchoesEventsToAllAndEndsOnDisconnect)
{
    // A lone member without a link: offline mode must work with no service behind it.
    Member m;
    // Set before connect(), so the connect already counts as offline.
    m.net().set_offline_mode(true);
    m.net().connect("1");
    m.net().join_or_create_room("tutorial", 0);
    test::pump(*m.world, 2);
    EXPECT_TRUE(m.net().in_room());
    EXPECT_TRUE(m.net().is_master());
    m.net().raise_event(13, Value(1), {.receivers = Receivers::all});
    // There are no others in a room of one, so this event must reach nobody; only event 13 comes
    // back.
    m.net().raise_event(1, Value(1), {.receivers = Receivers::others});
    // Raising must not call the listeners from inside raise_event(); otherwise game code would run
    // in the middle of its own call.
    EXPECT_TRUE(m.rec->events.empty()) << "the echo comes at the next delivery";
    test::pump(*m.world, 1);
    ASSERT_EQ(m.rec->events.size(), 1u);
    EXPECT_EQ(m.rec->events[0].code, 13);
    m.net().disconnect();
    test::pump(*m.world, 1);
    EXPECT_EQ(m.rec->cause, DisconnectCause::client_asked);
    // The mode does not outlast the disconnect, so practising again means setting it again before
    // connecting.
    EXPECT_FALSE(m.net().offline_mode()) << "leaving the practice level ends offline mode";
}

TEST(ServiceLink, OverEnetASecondGameJoinsTheServiceTheFirstStartedInItsProcess)
{
    std::uint16_t port = free_udp_port();
    // Both members get the same definition. Whoever finds the port free starts the service, and
    // the other one finds it taken and connects to it.
    EnetNetLinkDef def{.address = {"127.0.0.1", port}, .embed_when_free = true};
    Member a;
    Member b;
    a.net().set_link(make_enet_link(def, a.world->log()));
    b.net().set_link(make_enet_link(def, b.world->log()));
    // Real sockets need real time, so the limit is a wall-clock deadline instead of a number of
    // frames. Both worlds are stepped in each round, since some conditions wait for both members.
    auto frame_until = [&](auto done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            test::pump(*a.world, 1, 1.0f / 60);
            test::pump(*b.world, 1, 1.0f / 60);
        }
        return done();
    };
    a.net().connect("1");
    // The first member must be connected before the second one tries; this settles which of them
    // started the service.
    ASSERT_TRUE(frame_until([&] { return a.net().state() == ClientState::connected; })) << a.rec->detail;
    a.net().join_or_create_room("warehouse", 8);
    ASSERT_TRUE(frame_until([&] { return a.net().in_room(); }));
    b.net().connect("1");
    ASSERT_TRUE(frame_until([&] { return b.net().state() == ClientState::connected; })) << b.rec->detail;
    b.net().join_or_create_room("warehouse", 8);
    ASSERT_TRUE(frame_until([&] { return b.net().in_room() && a.rec->saw("entered 2"); }));
    EXPECT_EQ(b.net().local_member(), 2);
    b.net().raise_event(8, Value("hello"), {.receivers = Receivers::others});
    ASSERT_TRUE(frame_until([&] { return !a.rec->events.empty(); }));
    EXPECT_EQ(a.rec->events[0].sender, 2);
    EXPECT_EQ(a.rec->events[0].content, Value("hello"));
}

TEST(ServiceLink, OverEnetNoServiceThereIsAFailedConnect)
{
    std::uint16_t port = free_udp_port();
    Member a;
    // A short limit keeps the test quick: the attempt should be given up after about 0.3 s, and
    // the 20 s deadline below only stops a hang.
    a.net().set_link(make_enet_link({.address = {"127.0.0.1", port}, .connect_timeout_s = 0.3}, a.world->log()));
    a.net().connect("1");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!a.rec->saw("disconnected") && std::chrono::steady_clock::now() < deadline)
        test::pump(*a.world, 1);
    ASSERT_TRUE(a.rec->saw("disconnected"));
    EXPECT_EQ(a.rec->cause, DisconnectCause::connect_failed);
    // The detail must name the port that was tried, so a player or a log reader can tell which
    // address did not answer.
    EXPECT_NE(a.rec->detail.find(std::to_string(port)), std::string::npos) << a.rec->detail;
}

TEST(ServiceLink, OverEnetAConnectionPastThePerAddressLimitIsReportedAsSuchNotAsATimeout)
{
    Log service_log;
    service_log.set_level(LogLevel::error);
    auto server = service::EnetServer::create({.port = 0, .peers_per_address = 1}, service_log);
    ASSERT_TRUE(server.ok()) << server.error().text();
    Member a;
    Member b;
    for (Member* m : {&a, &b})
        m->net().set_link(make_enet_link({.address = {"127.0.0.1", server.value()->port()}}, m->world->log()));
    auto frame_until = [&](auto done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            // The server runs on this thread and does nothing between polls, so it must be polled
            // in the same loop as the clients or nobody would answer them.
            server.value()->poll(1);
            test::pump(*a.world, 1);
            test::pump(*b.world, 1);
        }
        return done();
    };
    a.net().connect("1");
    ASSERT_TRUE(frame_until([&] { return a.net().state() == ClientState::connected; })) << a.rec->detail;
    auto asked = std::chrono::steady_clock::now();
    b.net().connect("1");
    ASSERT_TRUE(frame_until([&] { return b.rec->saw("disconnected"); }));
    EXPECT_EQ(b.rec->cause, DisconnectCause::address_full);
    EXPECT_EQ(b.rec->detail, "too many connections from your address");
    // The time tells a refusal from a silent server: an answer comes well within 4 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4)) << "answered, not timed out";
    // Turning away the newcomer must not cost the member already connected its place.
    EXPECT_EQ(a.net().state(), ClientState::connected);
}

TEST(ServiceLink, AMemberWhoseNetworkDiesGetsBackOnItsOwnWithItsNumberAndTheOthersSeeNothing)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    // Waits until the entry has been noted before the lines are cleared. Otherwise it could arrive
    // afterwards and spoil the check that nothing was seen.
    ASSERT_TRUE(r.until([&] { return a.rec->saw("entered 2"); }));
    b.rec->lines.clear();
    a.rec->lines.clear();

    // Returns how many connections were cut. Each member has its own address, so it is one and the
    // other member's connection stays up.
    ASSERT_EQ(r.network.drop("member1"), 1u);
    // Raised while the receiver has no connection, so it has to be kept for that member until it
    // is back.
    b.net().raise_event(5, Value("raised while a was away"), {.receivers = Receivers::others});
    r.frame(); // a notices and starts its one reconnect
    a.net().raise_event(4, Value("sent while away"), {.receivers = Receivers::others});
    // Two peers and no held place together mean that the resume is complete. The peer count alone
    // would not show that the place kept for the lost member had been taken up again.
    ASSERT_TRUE(r.until([&] { return r.network.service().stats().peers == 2 && r.network.service().stats().held == 0; }));
    ASSERT_TRUE(r.until([&] { return !a.rec->events.empty() && !b.rec->events.empty(); }));
    EXPECT_EQ(a.rec->events[0].content, Value("raised while a was away"));
    EXPECT_EQ(b.rec->events[0].content, Value("sent while away"));
    EXPECT_EQ(b.rec->events[0].sender, 1);
    EXPECT_TRUE(a.net().in_room());
    EXPECT_EQ(a.net().local_member(), 1);
    EXPECT_TRUE(a.net().is_master());
    // The streamed message is evaluated only when the expectation fails, and then there is a line,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(a.rec->lines.empty()) << "the game saw no disconnect and no new join: " << a.rec->lines.front();
    EXPECT_TRUE(b.rec->lines.empty()) << "no member-left, no member-entered: " << b.rec->lines.front();
}

/// Hears events and keeps only what a game keeps of them: the last damage-shaped content and a count.
class Tally : public Component, public NetListener
{
public:
    // Every event is counted, whatever its shape, while last_count changes only for a list of
    // exactly six. Shots and chat lines thus leave the last hit's number in place.
    int events = 0;
    int last_count = 0;
    void on_create() override { world().net().add_listener(*this, *this); }
    // Reads the content where it lies and keeps only integers, so this listener adds no
    // allocations to the ones being measured.
    void on_event(std::uint8_t, const Value& content, int) override
    {
        ++events;
        if (auto* a = content.as_array_of(6))
            last_count = a->at(0).as_int().value_or(0);
    }
};

TEST(ServiceLink, SteadyEventsAndStreamsBetweenMembersAllocateNothing)
{
    if (!test::allocation_counter_sees_malloc)
        GTEST_SKIP() << "under a sanitizer the counter sees operator new only; the codec's own mallocs are hidden";
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    // Needs the recorder, so it has to come before the recorders are destroyed.
    ASSERT_TRUE(r.until([&] { return a.rec->saw("entered 2"); }));
    // The recorders copy every event by design; a game's listeners read them in place.
    a.world->destroy(a.rec->object());
    // From here on the members' rec pointers lead nowhere, so the rest of the test listens through
    // the tallies only.
    b.world->destroy(b.rec->object());
    Tally& heard_a = a.world->create_object("tally").add_component<Tally>();
    Tally& heard_b = b.world->create_object("tally").add_component<Tally>();
    int id = a.net().allocate_view_id();
    // Both views get the same identifier, allocated by the first member, which makes that member
    // the owner and the other one the copy.
    auto make_view = [&](Member& m) {
        SceneObject& o = m.world->create_object("character");
        o.add_component<NetworkView>().set_view_id(id);
        return &o.add_component<Mover>();
    };
    Mover* owner = make_view(a);
    Mover* copy = make_view(b);

    // Each frame a hit, a shot and a stream write, as a fight sends them; sent from a reused content value.
    Value hit;
    int frame = 0;
    auto fight = [&] {
        ++frame;
        // Refills the same value each frame and so reuses its storage; building a new list here
        // would count as an allocation of the test itself.
        auto& content = hit.reuse_array();
        content.resize(6);
        content[0] = Value(frame);
        for (std::size_t i = 1; i < 6; ++i)
            content[i] = Value(float(i));
        a.net().raise_event(10, hit);
        // Sent without delivery guarantee, so the measured frames cover the unreliable path as
        // well as the reliable one.
        b.net().raise_event(12, Value(frame), {.receivers = Receivers::others, .reliable = false});
        owner->object().set_position({float(frame), 0, 1});
        r.frame();
    };
    // Past frame 256, so that the numbers in the contents keep the size of their encoding from here on.
    for (int i = 0; i < 300; ++i)
        fight();
    int events_a = heard_a.events, events_b = heard_b.events, reads = copy->reads;
    // Taken after the warm-up, when buffers have grown to the size that this traffic needs.
    long before = test::allocation_count();
    for (int i = 0; i < 60; ++i)
        fight();
    EXPECT_EQ(test::allocation_count() - before, 0) << "allocations in 60 steady frames";
    // 60 hits and 60 shots. The hits come back to their sender because raise_event() was called
    // without naming receivers.
    EXPECT_EQ(heard_a.events - events_a, 120) << "a hears its own hits and b's shots";
    EXPECT_EQ(heard_b.events - events_b, 60);
    // The hit of the last frame has been carried by the network, but its receiver was stepped
    // before that, so the receiver is still at the one before: after 360 frames it holds 359.
    EXPECT_EQ(heard_b.last_count, frame - 1) << "the last hit arrived a frame later";
    // 60 frames are one second, so about ten stream writes are due; eight leaves room for where
    // they fall.
    EXPECT_GE(copy->reads - reads, 8);
    // x equals the frame number. The copy may lag by the six or so frames between two writes plus
    // the delivery, which stays within 8.
    EXPECT_NEAR(copy->seen.x, float(frame), 8);
}

TEST(ServiceLink, EventsOfOtherShapesInAMixThatChangesAllocateNothingOnceWarm)
{
    if (!test::allocation_counter_sees_malloc)
        GTEST_SKIP() << "under a sanitizer the counter sees operator new only; the codec's own mallocs are hidden";
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    ASSERT_TRUE(r.until([&] { return a.rec->saw("entered 2"); }));
    a.world->destroy(a.rec->object());
    b.world->destroy(b.rec->object());
    Tally& heard = b.world->create_object("tally").add_component<Tally>();

    // Hits (lists) and chat lines (texts past the short-string size) each frame, in a mix and an order that
    // change every other frame: an inbox slot that held one holds the other next time, so a content kept by slot
    // would change its shape.
    Value hit, line;
    // Filled once and sent again and again, so the text's own storage is allocated before the
    // measurement.
    line.reuse_string() = "a line of chat longer than a short string";
    int frame = 0;
    auto fight = [&] {
        ++frame;
        auto& content = hit.reuse_array();
        content.resize(6);
        // Stays between 0 and 99, so it never crosses the change in encoded size that the test
        // above has to warm past.
        content[0] = Value(frame % 100);
        for (std::size_t i = 1; i < 6; ++i)
            content[i] = Value(float(i));
        // Flips every second frame: frames 2 and 3 send line, line, hit, while frames 4 and 5 send
        // hit, hit, line. Both the order and the number of each kind change.
        const bool hits_first = (frame / 2) % 2 == 0;
        a.net().raise_event(hits_first ? 10 : 11, hits_first ? hit : line);
        a.net().raise_event(hits_first ? 10 : 11, hits_first ? hit : line);
        a.net().raise_event(hits_first ? 11 : 10, hits_first ? line : hit);
        r.frame();
    };
    for (int i = 0; i < 120; ++i)
        fight();
    int events = heard.events;
    long before = test::allocation_count();
    for (int i = 0; i < 60; ++i)
        fight();
    EXPECT_EQ(test::allocation_count() - before, 0) << "allocations in 60 steady frames";
    // Three events in each of the 60 frames, whichever kind leads.
    EXPECT_EQ(heard.events - events, 180);
}

TEST(ServiceLink, EventsLostWithADyingConnectionOrRaisedWhileResumingReachTheOthersOnceAndInOrder)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    ASSERT_TRUE(r.until([&] { return a.rec->saw("entered 2"); }));
    // Sends a short text from the first member to the others, reliable unless told otherwise.
    auto raise = [&](const char* text, bool reliable = true) {
        a.net().raise_event(4, Value(text), {.receivers = Receivers::others, .reliable = reliable});
    };
    raise("delivered");
    // Only this first event gets a frame to travel in. The next three are raised with no frame
    // before the cut, so the service has not handled them yet.
    r.frame();
    raise("in flight 1");
    raise("unreliable, in flight", false);
    raise("in flight 2");
    ASSERT_EQ(r.network.drop("member1", true), 1u);
    r.frame(); // a notices and starts its one reconnect
    raise("while resuming");
    // Asks for at least four rather than exactly four, so that a doubled event ends the wait and
    // fails the comparison below.
    ASSERT_TRUE(r.until([&] { return r.network.service().stats().held == 0 && b.rec->events.size() >= 4; }));
    // Half a second more, in which an event sent twice or a straggler would still turn up.
    for (int i = 0; i < 30; ++i)
        r.frame();
    std::vector<Value> got;
    for (const Recorder::Got& e : b.rec->events)
        got.push_back(e.content);
    // The unreliable event is missing on purpose: only reliable ones are sent again after a
    // resume, and these must keep the order in which they were raised, across the cut.
    EXPECT_EQ(got, (std::vector<Value>{Value("delivered"), Value("in flight 1"), Value("in flight 2"),
                                       Value("while resuming")}));
    EXPECT_TRUE(a.net().in_room());
    // One more event in the normal way shows that sending goes on properly after the resume, with
    // nothing repeated ahead of it.
    raise("after");
    ASSERT_TRUE(r.until([&] { return b.rec->events.size() == 5; }));
    EXPECT_EQ(b.rec->events.back().content, Value("after"));
}

TEST(ServiceLink, AMemberThatComesBackTooLateIsToldTheConnectionIsLostAndJoinsAfresh)
{
    service::ServiceDef def;
    // The service keeps a lost member's place for 2 seconds; the stall below is made longer than
    // that.
    def.reconnect_grace = 2;
    Room r(def);
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "warehouse"));
    ASSERT_TRUE(r.join(b, "warehouse"));
    r.network.drop("member1");
    // a's game is stalled (a phone asleep) while the service's grace period runs out.
    for (int i = 0; i < 150; ++i)
    {
        test::pump(*b.world, 1, 1.0f / 60);
        r.network.advance(1.0 / 60);
        r.network.pump();
    }
    EXPECT_TRUE(b.rec->saw("left 1"));
    EXPECT_TRUE(b.rec->saw("master 2"));
    // The lost member learns of its fate only once its own world is stepped again.
    ASSERT_TRUE(r.until([&] { return a.rec->saw("disconnected"); }));
    EXPECT_EQ(a.rec->cause, DisconnectCause::timeout);
    EXPECT_FALSE(a.net().in_room());
    ASSERT_TRUE(r.join(a, "warehouse"));
    // Number 1 is free but not given out again while the room lives on; numbers 1 and 2 were used,
    // so the next is 3.
    EXPECT_EQ(a.net().local_member(), 3) << "a fresh entry";
}

TEST(ServiceLink, AWrongVersionAndAFullRoomAreToldApart)
{
    Room r;
    Member& a = r.add();
    Member& b = r.add();
    ASSERT_TRUE(r.join(a, "duel", 1));
    ASSERT_TRUE(r.join(b, "duel", 1));
    // The reason is also kept in the client as a value, so a game can choose its message without
    // reading the refusal text.
    EXPECT_EQ(b.net().join_failure(), JoinFailure::room_full);
    Member& c = r.add();
    c.net().connect("");
    // A wrong version ends the whole connection and shows in the disconnect cause, while a full
    // room fails only the join and shows in join_failure().
    ASSERT_TRUE(r.until([&] { return c.rec->saw("disconnected"); }));
    EXPECT_EQ(c.rec->cause, DisconnectCause::wrong_version);
}

TEST(ServiceLink, OverEnetAKilledServiceIsNoticedWithinSecondsAndReportedAfterOneRetry)
{
    Log service_log;
    service_log.set_level(LogLevel::error);
    auto server = service::EnetServer::create({.port = 0}, service_log);
    ASSERT_TRUE(server.ok()) << server.error().text();
    using Clock = std::chrono::steady_clock;
    Member a;
    std::optional<Clock::time_point> noticed;
    // The game is not told when the link first notices the loss, so the moment is taken from the
    // log. The search depends on the wording of that log line; if it is reworded, no time is
    // recorded and the test fails. Only the first match counts.
    a.world->log().set_sink([&](LogLevel, std::string_view, std::string_view line) {
        if (!noticed && line.find("reconnecting once") != std::string_view::npos)
            noticed = Clock::now();
    });
    a.net().set_link(make_enet_link({.address = {"127.0.0.1", server.value()->port()}}, a.world->log()));
    bool serving = true;
    auto frame_until = [&](auto done) {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done() && Clock::now() < deadline)
        {
            // While serving, the server is polled on this thread; leaving the poll out is what
            // makes it fall silent later.
            if (serving)
                server.value()->poll(0);
            test::pump(*a.world, 1, 1.0f / 60);
            // Gives up the processor briefly, so that waiting several real seconds does not keep a
            // core busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    a.net().connect("1");
    ASSERT_TRUE(frame_until([&] { return a.net().state() == ClientState::connected; }));
    a.net().join_or_create_room("warehouse", 8);
    ASSERT_TRUE(frame_until([&] { return a.net().in_room(); }));
    // Killed: the process stops answering and says nothing.
    serving = false;
    // Both durations count from this point: first until the loss is noticed, then until the game
    // is told, which includes the one failed retry.
    Clock::time_point killed = Clock::now();
    ASSERT_TRUE(frame_until([&] { return a.rec->saw("disconnected"); }));
    ASSERT_TRUE(noticed.has_value());
    double notice_s = std::chrono::duration<double>(*noticed - killed).count();
    double report_s = std::chrono::duration<double>(Clock::now() - killed).count();
    // The goal is 3 s to notice; the slack is for a loaded machine. The old settings took 8 s.
    EXPECT_LT(notice_s, 4.5);
    EXPECT_LT(report_s, 7.5);
    EXPECT_EQ(a.rec->cause, DisconnectCause::timeout);
    // Writes the measured times into the test report, so a slow drift can be seen before it
    // reaches the limits.
    RecordProperty("noticed_after_ms", int(notice_s * 1000));
    RecordProperty("reported_after_ms", int(report_s * 1000));
}

TEST(ServiceAddress, HostAndPortFromTheCommandLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        ServiceAddress want;
    };
    // The bad ports sit right at the limits: 0 is one below the lowest usable port and 65536 one
    // above the highest. "77x" begins like a number, so the whole text after the colon must be
    // checked.
    const Case cases[] = {
        {"address", "127.0.0.1:7777", true, {"127.0.0.1", 7777}},
        {"name", "rooms.example.org:9000", true, {"rooms.example.org", 9000}},
        {"no port", "127.0.0.1", false, {}},
        {"empty host", ":7777", false, {}},
        {"port zero", "h:0", false, {}},
        {"port too big", "h:65536", false, {}},
        {"port with letters", "h:77x", false, {}},
        {"spaces", "my host:7777", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto a = parse_service_address(c.text);
        // Stops here on a mismatch, because the value may be read only on success and the error
        // only on failure.
        ASSERT_EQ(a.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(a.value(), c.want);
        else
            EXPECT_FALSE(a.error().message.empty());
    }
}

TEST(ServiceAddress, SettingsFileGivesHostAndPortOrNamesWhatIsWrong)
{
    test::TempFolder dir;
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        ServiceAddress want;
        // The key that the error should name. It stays empty where the file as a whole is at fault
        // and no single key can be blamed.
        const char* path;
    };
    const Case cases[] = {
        {"both", R"({"host": "10.0.0.5", "port": 7000})", true, {"10.0.0.5", 7000}, ""},
        {"port only", R"({"port": 7001})", true, {"127.0.0.1", 7001}, ""},
        {"not json", "{", false, {}, ""},
        {"port as text", R"({"port": "7000"})", false, {}, "port"},
        {"unknown key", R"({"host": "a", "region": "eu"})", false, {}, "region"},
        {"port beyond double", R"({"port": 1e400})", false, {}, ""},
        {"host with bad utf-8", "{\"host\": \"\xff\"}", false, {}, ""},
        {"nested without end", std::string(50000, '[') + std::string(50000, ']'), false, {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for each case, so no case sees the text of the one before.
        std::string path = dir.write("net.json", c.text);
        auto s = read_net_settings(path);
        ASSERT_EQ(s.ok(), c.ok);
        if (c.ok)
        {
            // Success has two layers: the read worked, and there were settings to read.
            ASSERT_TRUE(s.value().has_value());
            EXPECT_EQ(*s.value(), c.want);
        }
        else
        {
            // The error keeps two places apart: where is the file, path is the key inside it.
            EXPECT_EQ(s.error().where, path);
            EXPECT_EQ(s.error().path, c.path);
            EXPECT_EQ(s.error().message.find("not a JSON object"), std::string::npos)
                << "every one of them is an object, or no JSON at all: " << s.error().text();
        }
    }
    // No settings file is a normal situation and not an error: the result is ok but holds nothing,
    // so the caller can go on with its own defaults.
    auto missing = read_net_settings(dir.path() + "/none.json");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());
}

TEST(ServiceAddress, SettingsFileThatIsNoFileOrHugeIsRefusedUnread)
{
    test::TempFolder dir;
    std::string folder = dir.path() + "/folder/net.json";
    // Creates a folder that bears the name of the settings file, so the path exists but is nothing
    // that can be read as a file.
    std::filesystem::create_directories(folder);
    auto s = read_net_settings(folder);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().where, folder);
    EXPECT_NE(s.error().message.find("not a regular file"), std::string::npos) << s.error().text();

    // A sparse 200 MB file: refused by its size, so reading it costs nothing.
    std::string huge = dir.write("net.json", "{}");
    // Growing the file leaves valid JSON at its start followed by zero bytes, and the expected
    // error speaks of the limit, not of the content.
    std::filesystem::resize_file(huge, 200u * 1024 * 1024);
    s = read_net_settings(huge);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("more than the limit"), std::string::npos) << s.error().text();
}
