// Many arena-server processes behind one room directory in a real Redis: each room lives on one process, every
// lobby lists every room, joins of rooms held elsewhere are redirected, and a process or Redis that dies harms
// only what it held.
#include "support/free_port.h"
#include "e2e/process.h"
#include "support/temp_folder.h"

#include "service/enet_link.h"
#include "service/protocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <chrono>
#include <sstream>

using nlohmann::json;

namespace
{

using e2e::arena;
using e2e::arena_server;
using e2e::eventually;
using test::free_tcp_port;
using e2e::Running;
using namespace service;

bool accepts_tcp(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

/// redis-server from PATH; empty when it is not installed.
std::string redis_binary()
{
    return e2e::on_path("redis-server");
}

/// An in-memory redis-server on a free loopback port, killed when the test ends (whatever the outcome).
class Redis
{
public:
    Redis(const std::string& folder, std::uint16_t port) : port_(port), log_(folder + "/redis-" + std::to_string(port) + ".log") {}

    /// Starts it and waits until it takes connections; false with the reason in `why`.
    bool start(std::string& why)
    {
        std::string binary = redis_binary();
        if (binary.empty())
        {
            why = "redis-server is not installed (apt-get install redis-server): the directory tests need it";
            return false;
        }
        process_ = std::make_unique<Running>(
            binary,
            std::vector<std::string>{"--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
                                     "--appendonly", "no"},
            log_);
        if (!eventually([&] { return accepts_tcp(port_); }, 30))
        {
            why = "redis-server did not start: " + process_->output();
            return false;
        }
        return true;
    }
    void kill() { process_->kill(SIGKILL); }
    [[nodiscard]] std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

private:
    std::uint16_t port_;
    std::string log_;
    std::unique_ptr<Running> process_;
};

/// One arena-server of the fleet.
struct Server
{
    std::uint16_t port = 0;
    std::unique_ptr<Running> process;

    [[nodiscard]] std::string output() const { return process->output(); }
    [[nodiscard]] bool said(const std::string& piece) const { return output().find(piece) != std::string::npos; }
};

int runs = 0; // log file names of servers restarted on one port stay apart

std::unique_ptr<Server> start_server(const std::string& folder, const std::string& directory_url,
                                     std::uint16_t port = 0)
{
    auto s = std::make_unique<Server>();
    s->port = port != 0 ? port : test::free_udp_port();
    s->process = std::make_unique<Running>(
        arena_server(),
        std::vector<std::string>{"--port", std::to_string(s->port), "--directory", directory_url,
                                 "--directory-heartbeat-ms", "500", "--directory-expiry-ms", "2000",
                                 "--room-list-rate", "10"},
        folder + "/server-" + std::to_string(s->port) + "-" + std::to_string(runs++) + ".log");
    return s;
}

/// A plain client of the service over ENet, as the game's link is underneath; follows redirects by itself and
/// counts them.
class Client
{
public:
    explicit Client(std::uint16_t port) { open(port); }

    void send(const ClientMessage& m)
    {
        later_.push_back(encode(m));
        pump();
    }

    void join(const std::string& room)
    {
        room_ = room;
        send(JoinOrCreateRoom{room, 0});
    }

    /// Moves the connection on and keeps what arrived.
    void pump()
    {
        if (!link_)
            return;
        if (link_->state() == LinkState::connected && !later_.empty())
        {
            for (const Bytes& b : later_)
                link_->send(control_channel, b);
            later_.clear();
        }
        std::optional<std::uint16_t> redirect;
        for (const LinkMessage& m : link_->poll(0))
        {
            auto decoded = decode_service_message(m.bytes);
            if (!decoded)
                continue;
            if (auto* r = std::get_if<Redirect>(&decoded.value()))
            {
                std::string_view address = r->address;
                std::uint16_t port = 0;
                std::size_t colon = address.rfind(':');
                std::from_chars(address.data() + colon + 1, address.data() + address.size(), port);
                redirect = port;
                break;
            }
            if (auto* j = std::get_if<RoomJoined>(&decoded.value()))
                joined = *j;
            if (auto* l = std::get_if<RoomList>(&decoded.value()))
                list = l->rooms;
            if (auto* e = std::get_if<Event>(&decoded.value()))
                events.push_back(*e);
        }
        if (redirect)
        {
            ++redirects;
            open(*redirect);
            join(room_);
        }
    }

    [[nodiscard]] bool closed() const { return !link_ || link_->state() == LinkState::closed; }
    [[nodiscard]] std::uint16_t port() const { return port_; }

    std::optional<RoomJoined> joined;
    std::vector<RoomInfo> list;
    std::vector<Event> events;
    int redirects = 0;

private:
    void open(std::uint16_t port)
    {
        port_ = port;
        joined.reset();
        link_ = std::move(EnetLink::connect({.host = "127.0.0.1", .port = port}).value());
        later_ = {encode(ClientMessage(Hello{protocol_version, "1"}))};
    }

    std::unique_ptr<EnetLink> link_;
    std::vector<Bytes> later_;
    std::uint16_t port_ = 0;
    std::string room_;
};

using Clients = std::vector<std::unique_ptr<Client>>;

bool pumped_until(Clients& clients, const std::function<bool()>& done, double seconds)
{
    return eventually(
        [&] {
            for (auto& c : clients)
                c->pump();
            return done();
        },
        seconds);
}

std::set<std::string> names(const std::vector<RoomInfo>& list)
{
    std::set<std::string> out;
    for (const RoomInfo& r : list)
        out.insert(r.name);
    return out;
}

int characters(const json& objects)
{
    int n = 0;
    for (const json& o : objects)
    {
        for (const json& c : o["components"])
            n += c["type"] == "player_controller" ? 1 : 0;
        n += characters(o["children"]);
    }
    return n;
}

class Directory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!redis.start(why))
            FAIL() << why;
    }

    void start_fleet(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            servers.push_back(start_server(dir.path(), redis.url()));
        for (auto& s : servers)
            ASSERT_TRUE(eventually([&] { return s->said("rooms of this process are listed as"); }, 30))
                << s->output();
    }

    test::TempFolder dir;
    Redis redis{dir.path(), free_tcp_port()};
    std::vector<std::unique_ptr<Server>> servers;
};

TEST_F(Directory, EachRoomLivesOnOneProcessAndEveryLobbyListsThemAll)
{
    start_fleet(3);
    ASSERT_FALSE(HasFatalFailure());

    // Thirty clients at once, spread over the three processes, asking for rooms of four names.
    const std::string rooms[] = {"warehouse", "rooftops", "docks", "canyon"};
    Clients players;
    for (int i = 0; i < 30; ++i)
    {
        players.push_back(std::make_unique<Client>(servers[std::size_t(i) % 3]->port));
        players.back()->join(rooms[i % 4]);
    }
    ASSERT_TRUE(pumped_until(players, [&] {
        return std::all_of(players.begin(), players.end(), [](auto& c) { return c->joined.has_value(); });
    }, 60));

    std::map<std::string, std::set<std::uint16_t>> where;
    std::map<std::string, std::set<MemberNumber>> numbers;
    int redirected = 0;
    for (int i = 0; i < 30; ++i)
    {
        const Client& c = *players[std::size_t(i)];
        where[rooms[i % 4]].insert(c.port());
        numbers[rooms[i % 4]].insert(c.joined->self);
        redirected += c.redirects;
        EXPECT_LE(c.redirects, 1) << "one hop reaches the process that holds the room";
    }
    for (const std::string& room : rooms)
    {
        EXPECT_EQ(where[room].size(), 1u) << room << " is held by one process";
        std::size_t asked = room == "warehouse" || room == "rooftops" ? 8 : 7;
        EXPECT_EQ(numbers[room].size(), asked) << "every member of " << room << " has its own number in one room";
    }
    EXPECT_GT(redirected, 0);

    // One lobby client on each process: all three see the same four rooms with all thirty members.
    Clients lobbies;
    for (auto& s : servers)
    {
        lobbies.push_back(std::make_unique<Client>(s->port));
        lobbies.back()->send(JoinLobby{});
    }
    auto same_lists = [&] {
        for (auto& p : players)
            p->pump();
        for (auto& l : lobbies)
        {
            int members = 0;
            for (const RoomInfo& r : l->list)
                members += r.member_count;
            if (l->list.size() != 4 || members != 30 || l->list != lobbies[0]->list)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(pumped_until(lobbies, same_lists, 30)) << "lobby lists: " << lobbies[0]->list.size() << ", "
                                                       << lobbies[1]->list.size() << ", " << lobbies[2]->list.size();

    // Two creators of one new name at the same moment, on two processes, meet in one room.
    Clients pair;
    pair.push_back(std::make_unique<Client>(servers[0]->port));
    pair.push_back(std::make_unique<Client>(servers[1]->port));
    ASSERT_TRUE(pumped_until(pair, [&] { return !pair[0]->closed() && !pair[1]->closed(); }, 10));
    pair[0]->join("duel");
    pair[1]->join("duel");
    ASSERT_TRUE(pumped_until(pair, [&] { return pair[0]->joined && pair[1]->joined; }, 30));
    EXPECT_EQ(pair[0]->port(), pair[1]->port());
    EXPECT_EQ(std::set<MemberNumber>({pair[0]->joined->self, pair[1]->joined->self}),
              std::set<MemberNumber>({1, 2}));
    int created = 0;
    for (auto& s : servers)
        created += s->said("room 'duel' created") ? 1 : 0;
    EXPECT_EQ(created, 1);
}

TEST_F(Directory, AKilledProcesssRoomsLeaveTheListAndTheOthersPlayOn)
{
    start_fleet(3);
    ASSERT_FALSE(HasFatalFailure());
    Clients players;
    // A room held by each process: each client asks its own process for a room of its own.
    for (std::size_t i = 0; i < 3; ++i)
    {
        players.push_back(std::make_unique<Client>(servers[i]->port));
        players.back()->join("room" + std::to_string(i));
    }
    ASSERT_TRUE(pumped_until(players, [&] { return players[0]->joined && players[1]->joined && players[2]->joined; },
                             30));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(players[i]->port(), servers[i]->port);

    Clients lobby;
    lobby.push_back(std::make_unique<Client>(servers[0]->port));
    lobby[0]->send(JoinLobby{});
    ASSERT_TRUE(pumped_until(lobby, [&] {
        return names(lobby[0]->list) == std::set<std::string>{"room0", "room1", "room2"};
    }, 30));

    servers[2]->process->kill(SIGKILL);
    // The expiry is 2 s; the deadline leaves room for a loaded machine.
    EXPECT_TRUE(pumped_until(lobby, [&] {
        for (auto& p : players)
            p->pump();
        return names(lobby[0]->list) == std::set<std::string>{"room0", "room1"};
    }, 30)) << "rooms left: " << lobby[0]->list.size();

    // The rooms of the processes still running relay as before.
    for (std::size_t i = 0; i < 2; ++i)
    {
        players[i]->send(RaiseEvent{7, Receivers::all, {}, true, {1, 2, 3}});
        EXPECT_TRUE(pumped_until(players, [&] { return !players[i]->events.empty(); }, 10)) << "room" << i;
    }
    // And the dead process's room can be created again elsewhere once its entry expired.
    Clients again;
    again.push_back(std::make_unique<Client>(servers[1]->port));
    again[0]->join("room2");
    ASSERT_TRUE(pumped_until(again, [&] { return again[0]->joined.has_value(); }, 30));
    EXPECT_EQ(again[0]->port(), servers[1]->port);
}

TEST_F(Directory, AProcessRestartedAtItsAddressTakesItsRoomNamesBackAtOnce)
{
    start_fleet(2);
    ASSERT_FALSE(HasFatalFailure());
    Clients first;
    first.push_back(std::make_unique<Client>(servers[1]->port));
    first[0]->join("arena");
    ASSERT_TRUE(pumped_until(first, [&] { return first[0]->joined.has_value(); }, 30));
    ASSERT_EQ(first[0]->port(), servers[1]->port);

    // A crash and a restart on the same port, well within the old entry's expiry.
    std::uint16_t port = servers[1]->port;
    servers[1]->process->kill(SIGKILL);
    servers[1] = start_server(dir.path(), redis.url(), port);
    ASSERT_TRUE(eventually([&] { return servers[1]->said("rooms of this process are listed as"); }, 30));

    // Through either process the name leads to the restarted one, which holds it; nobody is bounced around.
    Clients again;
    again.push_back(std::make_unique<Client>(servers[0]->port));
    again.push_back(std::make_unique<Client>(servers[1]->port));
    again[0]->join("arena");
    again[1]->join("arena");
    ASSERT_TRUE(pumped_until(again, [&] { return again[0]->joined && again[1]->joined; }, 30))
        << servers[1]->output();
    EXPECT_EQ(again[0]->port(), port);
    EXPECT_EQ(again[1]->port(), port);
    EXPECT_EQ(again[1]->redirects, 0);
}

/// CPU seconds a process has used so far (user and system), from /proc.
double cpu_seconds(pid_t pid)
{
    std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    // After the command: state, then 10 fields, then utime and stime (fields 14 and 15 of the whole line).
    std::istringstream in(stat.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

TEST_F(Directory, AnIdleProcessWithADirectoryStaysIdle)
{
    start_fleet(1);
    ASSERT_FALSE(HasFatalFailure());
    pid_t pid = servers[0]->process->pid();
    double before = cpu_seconds(pid);
    // A window of several heartbeats and reads (not a wait for anything): a directory thread that spun would
    // use all of it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double used = cpu_seconds(pid) - before;
    EXPECT_LT(used, 1.0) << "CPU seconds used in 3 s with nothing to do";
}

TEST(DirectoryOptions, BadOrMissingDirectoryOptionsStopTheServiceWithTheirName)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"--directory", "http://127.0.0.1:6379"}, "--directory"},
        {{"--directory", "redis://user:secret@127.0.0.1:6379"}, "--directory"},
        {{"--directory", "redis://127.0.0.1:1", "--public-address", "no port"}, "--public-address"},
        {{"--public-address", "127.0.0.1:7000"}, "needs --directory"},
        {{"--bind", "0.0.0.0", "--directory", "redis://127.0.0.1:1"}, "--public-address"},
        {{"--directory", "redis://127.0.0.1:1", "--directory-heartbeat-ms", "1000", "--directory-expiry-ms", "1500"},
         "at least twice the heartbeat"},
    };
    for (const Case& k : cases)
    {
        e2e::Exit e = e2e::run(arena_server(), k.args, 30);
        EXPECT_EQ(e.status, 2) << e.output;
        EXPECT_NE(e.output.find(k.expected), std::string::npos) << e.output;
    }
}

TEST(DirectoryOutage, WithoutRedisTheServiceSaysSoAndServesAndSaysWhenItIsBack)
{
    if (redis_binary().empty())
        FAIL() << "redis-server is not installed (apt-get install redis-server): the directory tests need it";
    test::TempFolder dir;
    std::uint16_t redis_port = free_tcp_port();
    Redis redis(dir.path(), redis_port);
    auto server = start_server(dir.path(), redis.url());
    ASSERT_TRUE(eventually([&] { return server->said("unavailable"); }, 30)) << server->output();

    Clients players;
    players.push_back(std::make_unique<Client>(server->port));
    players[0]->join("alone");
    ASSERT_TRUE(pumped_until(players, [&] { return players[0]->joined.has_value(); }, 30)) << server->output();

    std::string why;
    ASSERT_TRUE(redis.start(why)) << why;
    ASSERT_TRUE(pumped_until(players, [&] { return server->said("directory back"); }, 30)) << server->output();

    // Registered again: a second process lists the room made while Redis was away.
    auto other = start_server(dir.path(), redis.url());
    Clients lobby;
    ASSERT_TRUE(eventually([&] { return other->said("rooms of this process are listed as"); }, 30));
    lobby.push_back(std::make_unique<Client>(other->port));
    lobby[0]->send(JoinLobby{});
    EXPECT_TRUE(pumped_until(lobby, [&] { return names(lobby[0]->list) == std::set<std::string>{"alone"}; }, 30));

    redis.kill();
    ASSERT_TRUE(pumped_until(players, [&] {
        std::string out = server->output();
        return out.find("unavailable", out.find("directory back")) != std::string::npos;
    }, 30)) << server->output();
    players[0]->send(RaiseEvent{7, Receivers::all, {}, true, {}});
    EXPECT_TRUE(pumped_until(players, [&] { return !players[0]->events.empty(); }, 10)) << "the room plays on";
    players.push_back(std::make_unique<Client>(server->port));
    players[1]->join("new while away");
    EXPECT_TRUE(pumped_until(players, [&] { return players[1]->joined.has_value(); }, 30)) << server->output();
    std::string out = server->output();
    // One line per outage, not one per failed attempt.
    std::size_t lines = 0;
    for (std::size_t at = out.find("unavailable ("); at != std::string::npos; at = out.find("unavailable (", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << out;
}

/// Two games through two different service processes: the second is redirected and both meet in one level.
TEST_F(Directory, TwoGamesOnDifferentProcessesMeetInOneLevelThroughARedirect)
{
    start_fleet(2);
    ASSERT_FALSE(HasFatalFailure());
    auto script = [&](const std::string& name, const std::string& dump) {
        return dir.write(name + ".txt", "wait_scene lobby 30\n"
                                        "wait 1.2\n"
                                        "click main_menu/lobby/play\n"
                                        "wait_object main_menu/rooms_list/list/b/room_info/connect 30\n"
                                        "click main_menu/rooms_list/list/b/room_info/connect\n"
                                        "wait_scene warehouse 30\n"
                                        "wait_count player_controller 2 90\n"
                                        "wait 2\n"
                                        "dump " + dump + "\n"
                                        "wait 6\n"
                                        "quit\n");
    };
    auto game = [&](std::size_t server, const std::string& name, const char* seed) {
        std::string dump = dir.path() + "/" + name + ".json";
        return std::make_unique<Running>(
            arena(),
            std::vector<std::string>{"--headless", "--script", script(name, dump), "--server",
                                     "127.0.0.1:" + std::to_string(servers[server]->port), "--seed", seed,
                                     // The two players only: bots would count as characters too.
                                     "--no-bots", "--data-dir", dir.path() + "/" + name},
            dir.path() + "/" + name + ".log");
    };
    auto a = game(0, "a", "3");
    auto b = game(1, "b", "4");
    ASSERT_EQ(a->wait(150), 0) << a->output();
    ASSERT_EQ(b->wait(150), 0) << b->output();

    for (const char* name : {"a", "b"})
    {
        json d = json::parse(e2e::read_file(dir.path() + "/" + name + ".json"), nullptr, false);
        ASSERT_FALSE(d.is_discarded());
        EXPECT_EQ(d["scene"], "warehouse");
        EXPECT_EQ(characters(d["objects"]), 2) << name << " sees both characters";
    }
    int created = 0, redirected = 0;
    for (auto& s : servers)
    {
        created += s->said("room 'warehouse' created") ? 1 : 0;
        redirected += s->said("room 'warehouse' is held by") ? 1 : 0;
    }
    EXPECT_EQ(created, 1) << servers[0]->output() << servers[1]->output();
    EXPECT_EQ(redirected, 1);
    std::string games = a->output() + b->output();
    EXPECT_NE(games.find("joining there"), std::string::npos) << games;
}

} // namespace
