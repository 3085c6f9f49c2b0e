// A game whose network changes in the middle of a match (a phone moving from one network to another): its old
// connection goes dead without a goodbye, it reconnects from a new port on its own, and it keeps its member
// number and its character on the other game.
#include "e2e/process.h"
#include "support/free_port.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using nlohmann::json;

namespace
{

using e2e::arena;
using e2e::arena_server;
using e2e::Running;
using e2e::eventually;

// Plays two headless games against a real server on the loopback interface, one of them through a
// UDP relay whose outgoing ports can be thrown away in mid-match. The test thread only raises a
// counter; the relay thread sees it on its next turn and closes its sockets towards the service,
// so the game's next datagram leaves from a new port. Scripts steer the games and write JSON
// dumps, and the test compares net ids from before and after the switch. The server must be
// listening before the games start, and the switch must wait for the mover's log line.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

/// A UDP relay on 127.0.0.1 between one game and the service: each game port gets its own port towards the
/// service. switch_network() drops those ports at once, as a phone that changes network does; the game's old
/// connection then goes dead without a goodbye, and whatever it sends next reaches the service from new ports.
class NetworkSwitch
{
public:
    // Binds before the thread starts, so ok() has its final answer once the constructor returns
    // and datagrams sent from then on queue in the socket.
    NetworkSwitch(std::uint16_t listen_port, std::uint16_t service_port)
        : service_(loopback(service_port)), listen_(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in at = loopback(listen_port);
        ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        thread_ = std::thread([this] { run(); });
    }
    // The join comes before drop_all because upstream_ belongs to the relay thread until that
    // thread has ended. The poll timeout bounds how long the join waits for an idle loop.
    ~NetworkSwitch()
    {
        stop_ = true;
        thread_.join();
        drop_all();
        ::close(listen_);
    }
    NetworkSwitch(const NetworkSwitch&) = delete;
    NetworkSwitch& operator=(const NetworkSwitch&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    // Touches no socket itself, which is why upstream_ needs no lock. Several calls between two
    // turns of the relay loop end in a single drop.
    void switch_network() { switches_.fetch_add(1); }

private:
    void run()
    {
        int seen = 0;
        std::uint8_t buffer[65536];
        while (!stop_)
        {
            // Done before the poll list is built, so the list holds no descriptor that has just
            // been closed.
            if (int now = switches_.load(); now != seen)
            {
                seen = now;
                drop_all();
            }
            // Slot 0 is the port the game talks to; the slots after it are the sockets towards the
            // service. The list is rebuilt each turn because sockets come and go.
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const auto& [key, up] : upstream_)
                fds.push_back({up.fd, POLLIN, 0});
            // With no traffic the loop still turns about every 5 ms, so a switch or a stop is
            // noticed quickly.
            if (::poll(fds.data(), fds.size(), 5) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
            {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(listen_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0)
                {
                    // May add a socket to upstream_ in this turn; it is not in fds yet, so its
                    // replies are first polled for on the next turn.
                    Upstream& up = upstream_for(from);
                    ::sendto(up.fd, buffer, std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&service_),
                             sizeof service_);
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i)
            {
                if (!(fds[i].revents & POLLIN))
                    continue;
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // Finds the game that owns this socket by its descriptor. The reply goes out
                // through listen_, so the game sees it come from the very address it sends to.
                for (const auto& [key, up] : upstream_)
                    if (up.fd == fds[i].fd && n > 0)
                        ::sendto(listen_, buffer, std::size_t(n), 0, reinterpret_cast<const sockaddr*>(&up.game),
                                 sizeof up.game);
            }
        }
    }

    struct Upstream
    {
        int fd;
        // Where replies arriving on fd are passed on to.
        sockaddr_in game;
    };

    // Gives the socket that stands for this game address, opening one at the first datagram. After
    // drop_all the same game finds no entry here and so gets a fresh socket, which is what makes
    // the switch visible to the service.
    Upstream& upstream_for(const sockaddr_in& game)
    {
        std::uint64_t key = (std::uint64_t(game.sin_addr.s_addr) << 16) | game.sin_port;
        auto it = upstream_.find(key);
        if (it == upstream_.end())
        {
            int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            // Port 0 lets the system pick a free port, which becomes the source port the service
            // sees.
            sockaddr_in any = loopback(0);
            ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
            it = upstream_.emplace(key, Upstream{fd, game}).first;
        }
        return it->second;
    }

    // Called on the relay thread, or by the destructor once that thread has been joined. Whatever
    // the service still sends to the old ports no longer reaches the game.
    void drop_all()
    {
        for (const auto& [key, up] : upstream_)
            ::close(up.fd);
        upstream_.clear();
    }

    sockaddr_in service_;
    int listen_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> switches_{0};
    std::map<std::uint64_t, Upstream> upstream_; // only the relay thread touches it
    std::thread thread_;
};

// The first component of that type, or null. The pointer leads into the caller's document, which
// has to outlive it.
const json* component(const json& object, const std::string& type)
{
    for (const json& c : object["components"])
        if (c["type"] == type)
            return &c;
    return nullptr;
}

/// (net_id, is_mine) of every player's character in a dump; the bots every member brings are left out.
void characters(const json& objects, std::vector<std::pair<int, bool>>& out)
{
    for (const json& o : objects)
    {
        if (const json* pc = component(o, "player_controller"); pc && (*pc)["bot_owner_id"] == -1000)
            out.emplace_back((*pc)["net_id"].get<int>(), (*pc)["is_mine"].get<bool>());
        // Characters may sit at any depth of the tree, so children are searched whether or not
        // their parent matched.
        characters(o["children"], out);
    }
}

// Ends with a newline, so that callers can append their own script lines directly.
std::string enter_first_level()
{
    return "wait_scene lobby 30\n"
           "wait 1.2\n"
           "click main_menu/lobby/play\n"
           "wait_object main_menu/rooms_list/list/b/room_info/connect 30\n"
           "click main_menu/rooms_list/list/b/room_info/connect\n"
           "wait_scene warehouse 30\n";
}

} // namespace

TEST(Reconnect, AGameThatChangesNetworkKeepsItsNumberAndItsCharacterOnTheOtherGame)
{
    test::TempFolder dir;
    std::uint16_t port = test::free_udp_port();
    Running server(arena_server(), {"--port", std::to_string(port)}, dir.path() + "/server.log");
    ASSERT_TRUE(eventually([&] { return server.output().find("listening on") != std::string::npos; }, 30))
        << server.output();
    std::uint16_t switch_port = test::free_udp_port();
    // Only the mover is sent through the relay; the other game connects to the server's port
    // directly, so the switch disturbs one connection and leaves the other alone.
    NetworkSwitch phone_network(switch_port, port);
    ASSERT_TRUE(phone_network.ok());

    std::string before_dump = dir.path() + "/before.json";
    std::string mover_dump = dir.path() + "/mover.json";
    std::string other_dump = dir.path() + "/other.json";
    // The mover says when both characters are up, the test switches its network then, and both dump well after
    // the reconnect (noticed within 3 s, back within a few more), while both are still in the room.
    std::string mover = dir.write("mover.txt", enter_first_level() +
                                                   "wait_count player_controller 2 90\n"
                                                   "dump " + before_dump + "\n"
                                                   "log both characters are up\n"
                                                   "wait 14\n"
                                                   "dump " + mover_dump + "\n"
                                                   "wait 6\n"
                                                   "quit\n");
    // Counted from the moment each game sees both characters, the mover dumps at 14 s and quits at
    // 20 s, while this game dumps at 16 s and quits at 20 s. Each dump therefore leaves at least 4
    // s in which the partner is still there.
    std::string other = dir.write("other.txt", enter_first_level() +
                                                   "wait_count player_controller 2 90\n"
                                                   "wait 16\n"
                                                   "dump " + other_dump + "\n"
                                                   "wait 4\n"
                                                   "quit\n");
    auto game = [&](const std::string& script, const std::string& name, std::uint16_t via, const char* seed) {
        return std::make_unique<Running>(arena(),
                                         std::vector<std::string>{"--headless", "--script", script, "--server",
                                                                  "127.0.0.1:" + std::to_string(via), "--seed",
                                                                  seed, "--data-dir", dir.path() + "/" + name},
                                         dir.path() + "/" + name + ".log");
    };
    auto a = game(mover, "mover", switch_port, "5");
    auto b = game(other, "other", port, "6");
    // The script logs this line after writing the first dump, so that dump is sure to show the
    // state before the switch.
    ASSERT_TRUE(eventually([&] { return a->output().find("both characters are up") != std::string::npos; }, 120))
        << a->output();
    phone_network.switch_network();

    // wait gives -1 at its deadline, so a game that hangs fails here just like one that exits with
    // an error.
    ASSERT_EQ(a->wait(120), 0) << a->output();
    ASSERT_EQ(b->wait(120), 0) << b->output();
    EXPECT_EQ(a->output().find("disconnected"), std::string::npos) << a->output();
    EXPECT_NE(a->output().find("reconnecting once"), std::string::npos) << a->output();

    // With exceptions turned off, a missing or broken dump becomes a discarded value, and the
    // assertions below can fail with the game's log beside them.
    json before = json::parse(e2e::read_file(before_dump), nullptr, false);
    json da = json::parse(e2e::read_file(mover_dump), nullptr, false);
    ASSERT_FALSE(before.is_discarded()) << a->output();
    json db = json::parse(e2e::read_file(other_dump), nullptr, false);
    ASSERT_FALSE(da.is_discarded()) << a->output();
    ASSERT_FALSE(db.is_discarded()) << b->output();
    EXPECT_EQ(da["scene"], "warehouse");
    std::vector<std::pair<int, bool>> at_first, on_a, on_b;
    characters(before["objects"], at_first);
    characters(da["objects"], on_a);
    characters(db["objects"], on_b);
    ASSERT_EQ(on_b.size(), 2u) << "the other game still shows both characters";
    ASSERT_EQ(on_a.size(), 2u);
    // The id of the character this dump's own game controls, or 0 when there is none.
    auto own = [](const std::vector<std::pair<int, bool>>& all) {
        for (auto [id, mine] : all)
            if (mine)
                return id;
        return 0;
    };
    int mover_id = own(at_first);
    ASSERT_NE(mover_id, 0);
    EXPECT_EQ(own(on_a), mover_id) << "the mover kept its member number";
    std::string server_log = server.output();
    EXPECT_NE(server_log.find("resumed member " + std::to_string(mover_id) + " of room 'warehouse'"),
              std::string::npos)
        << server_log;
    // The pair needs the old id and is_mine false: on this game the mover is somebody else's
    // character. Had it come back under a new number, the pair would be absent even with two
    // characters in the list.
    EXPECT_NE(std::find(on_b.begin(), on_b.end(), std::pair{mover_id, false}), on_b.end())
        << "and its character on the other game";
}
