// The service core with a room directory shared by several processes: claims, redirects, merged room lists, and
// rooms two processes both created while the directory was away. The directory here is a hand-driven fake.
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

// Does nothing by itself: it records what the service asks for and hands over only the news a test
// has put in. A test can therefore hold a claim open as long as it likes and look at the service
// in between.
class FakeDirectory final : public Directory
{
public:
    const std::string& owner() const override { return owner_; }
    void claim(const RoomKey& key) override { claims.push_back(key); }
    // Each publish replaces the list, so a test sees the latest one and not a history.
    void publish(std::vector<ListedRoom> rooms) override { published = std::move(rooms); }
    void release(const RoomKey& key) override { released.push_back(key); }
    DirectoryNews poll() override
    {
        DirectoryNews out = std::move(news);
        // A moved-from value may still hold something, so it is reset; otherwise an answer could
        // be delivered twice.
        news = {};
        return out;
    }

    // Queues the answer until the service next polls, so a pump must follow. The key's "1" is the
    // string client() sends in its Hello; with another one the answer would match no waiting join.
    void answer(const std::string& room, ClaimAnswer::Outcome outcome, std::string address = {})
    {
        news.claims.push_back(ClaimAnswer{RoomKey{"1", room}, outcome, std::move(address)});
    }

    std::string owner_ = "127.0.0.1:7001/aa";
    std::vector<RoomKey> claims;
    std::vector<RoomKey> released;
    std::vector<ListedRoom> published;
    DirectoryNews news;
};

class Client
{
public:
    explicit Client(LoopbackNetwork& network) : endpoint_(network.connect("test")) {}

    void send(const ClientMessage& m) { endpoint_->send(control_channel, encode(m)); }

    // Takes everything that has arrived. A message that does not decode fails the test but is left
    // out, and the rest are still returned.
    std::vector<ServiceMessage> take()
    {
        std::vector<ServiceMessage> out;
        for (const LinkMessage& m : endpoint_->poll())
        {
            auto decoded = decode_service_message(m.bytes);
            EXPECT_TRUE(decoded.ok());
            if (decoded)
                out.push_back(std::move(decoded.value()));
        }
        return out;
    }

    // Messages of other types are taken and thrown away too, so asking for two types in a row
    // loses the second. Use take() when more than one type matters.
    template <typename T> std::vector<T> take_of()
    {
        std::vector<T> out;
        for (ServiceMessage& m : take())
            if (auto* t = std::get_if<T>(&m))
                out.push_back(std::move(*t));
        return out;
    }

    LoopbackEndpoint& endpoint() { return *endpoint_; }

private:
    std::unique_ptr<LoopbackEndpoint> endpoint_;
};

class DirectoryJoinTest : public ::testing::Test
{
protected:
    DirectoryJoinTest()
    {
        log.set_sink([](base::LogLevel, std::string_view, std::string_view) {});
        // The service keeps using this directory until it is destroyed, which the member order
        // below allows for.
        network.service().use_directory(directory);
    }

    static ServiceDef def()
    {
        ServiceDef d;
        // Both the published list and the lobby's list follow this interval, so later(0.3) is just
        // long enough for one round.
        d.room_list_interval = 0.25;
        return d;
    }

    // Clients are held by pointer, so the references returned here stay valid when the vector
    // grows. Reading the Welcome also clears the inbox, so tests see only what follows.
    Client& client()
    {
        clients.push_back(std::make_unique<Client>(network));
        Client& c = *clients.back();
        c.send(Hello{protocol_version, "1"});
        network.pump();
        EXPECT_EQ(c.take_of<Welcome>().size(), 1u);
        return c;
    }

    /// Asks for a room and answers the claim that causes with `outcome`.
    void join_answered(Client& c, const std::string& room, ClaimAnswer::Outcome outcome, std::string address = {})
    {
        c.send(JoinOrCreateRoom{room, 4});
        network.pump();
        // An ASSERT in a helper leaves only the helper, so the test itself runs on after it. The
        // pump before it gets the claim sent; the one at the end brings the answer back to the
        // client.
        ASSERT_FALSE(directory.claims.empty());
        EXPECT_EQ(directory.claims.back(), (RoomKey{"1", room}));
        directory.answer(room, outcome, std::move(address));
        network.pump();
    }

    void later(double seconds)
    {
        network.advance(seconds);
        network.pump();
    }

    base::Log log;
    FakeDirectory directory;
    // Declared after the log and directory it uses, and before the clients connected to it.
    // Destruction runs the other way: clients, network, then directory and log.
    LoopbackNetwork network{def(), log};
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(DirectoryJoinTest, ANewRoomIsCreatedOnlyOnceTheClaimIsOursAndJoinsTogetherShareOneClaim)
{
    Client& a = client();
    Client& b = client();
    a.send(JoinOrCreateRoom{"arena", 4});
    b.send(JoinOrCreateRoom{"arena", 4});
    network.pump();
    // The second join waits on the claim the first one caused instead of making its own.
    EXPECT_EQ(directory.claims.size(), 1u);
    EXPECT_TRUE(a.take_of<RoomJoined>().empty()) << "joined before the directory answered";
    EXPECT_TRUE(network.service().waiting_on_directory());

    directory.answer("arena", ClaimAnswer::Outcome::ours);
    network.pump();
    auto ja = a.take_of<RoomJoined>();
    auto jb = b.take_of<RoomJoined>();
    ASSERT_EQ(ja.size(), 1u);
    ASSERT_EQ(jb.size(), 1u);
    // Members are numbered in the order they asked, although both get in on the same answer.
    EXPECT_EQ(ja[0].self, 1);
    EXPECT_EQ(jb[0].self, 2);
    EXPECT_FALSE(network.service().waiting_on_directory());

    // A room held here is joined without asking the directory again.
    Client& c = client();
    c.send(JoinOrCreateRoom{"arena", 4});
    network.pump();
    EXPECT_EQ(c.take_of<RoomJoined>().size(), 1u);
    EXPECT_EQ(directory.claims.size(), 1u);

    later(0.3);
    ASSERT_EQ(directory.published.size(), 1u);
    // The room's limit is 4 and it has three members by now: a and b from the shared claim, and c,
    // who joined directly.
    EXPECT_EQ(directory.published[0], (ListedRoom{{"1", "arena"}, directory.owner_, "", 4, 3}));
}

TEST_F(DirectoryJoinTest, ARoomHeldElsewhereIsAnsweredWithARedirectAndNothingIsCreatedHere)
{
    Client& a = client();
    join_answered(a, "arena", ClaimAnswer::Outcome::held, "10.0.0.2:7002");
    auto got = a.take();
    // The redirect has to be the only message: no RoomJoined before it and no Closing after it.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<Redirect>(got[0]), (Redirect{"arena", "10.0.0.2:7002"}));
    EXPECT_EQ(network.service().stats().rooms, 0u);
    EXPECT_EQ(network.service().counters().joins_redirected, 1u);
    // The connection stays usable: another room can be asked for.
    join_answered(a, "other", ClaimAnswer::Outcome::ours);
    EXPECT_EQ(a.take_of<RoomJoined>().size(), 1u);
}

// An unavailable directory is treated like a claim that is ours, so players are not kept waiting.
// The room is published like any other.
TEST_F(DirectoryJoinTest, WithoutTheDirectoryRoomsAreCreatedHere)
{
    Client& a = client();
    join_answered(a, "arena", ClaimAnswer::Outcome::unavailable);
    EXPECT_EQ(a.take_of<RoomJoined>().size(), 1u);
    later(0.3);
    EXPECT_EQ(directory.published.size(), 1u) << "registered once the directory is back";
}

TEST_F(DirectoryJoinTest, ClaimsNobodyWaitsForAnyMoreAndEmptiedRoomsAreGivenBack)
{
    Client& a = client();
    a.send(JoinOrCreateRoom{"gone", 4});
    // The claim must be out before the client disconnects, or there would be no answer left
    // without a taker.
    network.pump();
    a.endpoint().disconnect();
    network.pump();
    directory.answer("gone", ClaimAnswer::Outcome::ours);
    network.pump();
    // The claim was granted, so the directory now counts the room as ours. With nobody waiting it
    // is released at once and no room is made.
    EXPECT_EQ(directory.released, (std::vector<RoomKey>{{"1", "gone"}}));
    EXPECT_EQ(network.service().stats().rooms, 0u);

    Client& b = client();
    join_answered(b, "kept", ClaimAnswer::Outcome::ours);
    b.send(LeaveRoom{});
    network.pump();
    EXPECT_EQ(directory.released.back(), (RoomKey{"1", "kept"}));
}

// Both messages go out before one pump, so the second arrives while the first join still waits for
// its claim. Joining and resuming are each refused with out_of_order.
TEST_F(DirectoryJoinTest, AnotherJoinOrAResumeWhileAJoinIsUnderWayClosesTheConnection)
{
    const ClientMessage second[] = {JoinOrCreateRoom{"other", 4}, Resume{"arena", 1, {}}};
    for (const ClientMessage& m : second)
    {
        SCOPED_TRACE(std::string(message_name(m)));
        Client& a = client();
        a.send(JoinOrCreateRoom{"arena", 4});
        a.send(m);
        network.pump();
        auto closing = a.take_of<Closing>();
        ASSERT_EQ(closing.size(), 1u);
        EXPECT_EQ(closing[0].cause, Cause::out_of_order);
        // The answer that comes later finds nobody to put in the room.
        directory.answer("arena", ClaimAnswer::Outcome::ours);
        network.pump();
        // This also keeps the second round valid: if a room "arena" were left here, its join would
        // succeed without a claim and nothing would be under way.
        EXPECT_EQ(network.service().stats().rooms, 0u);
    }
}

TEST_F(DirectoryJoinTest, TheLobbyListsEveryProcesssRoomsWithItsOwnAsTheyAreNow)
{
    Client& member = client();
    join_answered(member, "mine", ClaimAnswer::Outcome::ours);
    // The own entry says 0 members while the room really has 1, so the check below shows which
    // source wins.
    directory.news.listing = std::vector<ListedRoom>{
        {{"1", "mine"}, directory.owner_, "127.0.0.1:7001", 4, 0}, // our own entry, a heartbeat old
        {{"1", "theirs"}, "127.0.0.1:7002/bb", "127.0.0.1:7002", 8, 5},
        {{"2", "other version"}, "127.0.0.1:7002/bb", "127.0.0.1:7002", 8, 1},
    };
    Client& lobby = client();
    later(0.3);
    lobby.send(JoinLobby{});
    network.pump();
    auto lists = lobby.take_of<RoomList>();
    ASSERT_EQ(lists.size(), 1u);
    // "mine" appears once, with the live count of 1 and not the directory's 0. "theirs" is taken
    // as listed, and the room under key "2" is left out because this client said "1".
    EXPECT_EQ(lists[0].rooms, (std::vector<RoomInfo>{{"mine", 4, 1}, {"theirs", 8, 5}}));

    // The other process's room goes (its process died): the lobby hears of it.
    directory.news.listing = std::vector<ListedRoom>{};
    later(0.3);
    lists = lobby.take_of<RoomList>();
    // The list arrives without being asked for again: a client in the lobby is sent changes.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].rooms, (std::vector<RoomInfo>{{"mine", 4, 1}}));
}

// This is the case where two processes both made the room while the directory was away, and the
// other one got the name. The local room lives on for its members but is hidden from everyone
// else.
TEST_F(DirectoryJoinTest, ARoomLostToAnotherProcessKeepsItsMembersAndSendsNewcomersThere)
{
    Client& a = client();
    join_answered(a, "arena", ClaimAnswer::Outcome::unavailable);
    ASSERT_EQ(a.take_of<RoomJoined>().size(), 1u);
    directory.news.lost.push_back({"1", "arena"});
    directory.news.listing = std::vector<ListedRoom>{{{"1", "arena"}, "x/bb", "127.0.0.1:7002", 8, 3}};
    later(0.3);
    EXPECT_TRUE(directory.published.empty()) << "a lost room is no longer registered from here";

    Client& lobby = client();
    lobby.send(JoinLobby{});
    network.pump();
    auto lists = lobby.take_of<RoomList>();
    ASSERT_EQ(lists.size(), 1u);
    // These are the other process's figures, 8 and 3; the local room would have shown 4 and 1.
    EXPECT_EQ(lists[0].rooms, (std::vector<RoomInfo>{{"arena", 8, 3}}));

    Client& b = client();
    join_answered(b, "arena", ClaimAnswer::Outcome::held, "127.0.0.1:7002");
    // Although a room of that name still exists here, the newcomer is sent on and not put in it.
    EXPECT_EQ(b.take_of<Redirect>().size(), 1u);
    a.send(RaiseEvent{1, Receivers::all, {}, true, {}});
    network.pump();
    EXPECT_EQ(a.take_of<Event>().size(), 1u) << "the members already here play on";

    // Its last member leaves: the name is the other process's, so nothing is released from here.
    a.send(LeaveRoom{});
    network.pump();
    // Releasing here would give up a name that now belongs to the other process. Compare the room
    // "kept" above, which is released when it empties.
    EXPECT_TRUE(directory.released.empty());
}

} // namespace
} // namespace service
