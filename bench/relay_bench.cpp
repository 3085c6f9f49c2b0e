// Relay throughput, latency and server CPU of the room service over loopback UDP, beside a bare ENet relay.
#include "service/enet_link.h"
#include "service/enet_server.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <pthread.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using namespace service;
using Clock = std::chrono::steady_clock;

// Every member writes its stream and raises its events at this rate, spread evenly over the period.
constexpr auto send_period = std::chrono::milliseconds(100);
constexpr std::size_t event_bytes = 16;  // a timestamp and a small payload, like a short game event
constexpr std::size_t stream_bytes = 28; // a timestamp, a position and a rotation's worth

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

Bytes stamped(std::size_t size, std::int64_t t)
{
    Bytes b(size, 0x5a);
    std::memcpy(b.data(), &t, sizeof t);
    return b;
}

std::int64_t stamp_of(const std::uint8_t* data, std::size_t size)
{
    std::int64_t t = 0;
    if (size >= sizeof t)
        std::memcpy(&t, data, sizeof t);
    return t;
}

double thread_cpu_seconds(std::thread& t)
{
    clockid_t id;
    pthread_getcpuclockid(t.native_handle(), &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/// What one client thread saw: latencies of deliveries whose send stamp lies in the measured window, and how
/// many deliveries its own sends in that window should have caused.
struct Tally
{
    std::vector<std::int64_t> latencies_ns;
    std::uint64_t expected = 0;
};

struct Window
{
    std::atomic<std::int64_t> start{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> end{std::numeric_limits<std::int64_t>::max()};

    bool contains(std::int64_t t) const { return t >= start.load() && t < end.load(); }
};

/// Runs the traffic on several client threads (so that polling 200 sockets does not become the latency being
/// measured), one benchmark iteration per send period, and reports the counters.
template <typename Client>
void run_traffic(benchmark::State& state, std::vector<std::unique_ptr<Client>>& clients, std::size_t per_room,
                 std::size_t events_per_period, std::thread& server_thread)
{
    const std::size_t members = clients.size();
    const std::size_t rooms = members / per_room;
    const std::size_t threads = std::clamp<std::size_t>(rooms, 1, 8);
    Window window;
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(threads);
    const auto slot = std::chrono::duration_cast<Clock::duration>(send_period) / members;
    const auto origin = Clock::now();

    auto worker = [&](std::size_t t) {
        std::vector<std::size_t> own;
        for (std::size_t i = 0; i < members; ++i)
            if ((i / per_room) % threads == t)
                own.push_back(i);
        std::vector<Clock::time_point> next(own.size());
        for (std::size_t k = 0; k < own.size(); ++k)
            next[k] = origin + slot * own[k];
        Tally& tally = tallies[t];
        auto arrived = [&](std::int64_t sent) {
            if (window.contains(sent))
                tally.latencies_ns.push_back(now_ns() - sent);
        };
        while (!stop.load(std::memory_order_relaxed))
        {
            auto now = Clock::now();
            for (std::size_t k = 0; k < own.size(); ++k)
            {
                if (now < next[k])
                    continue;
                std::int64_t stamp = now_ns();
                clients[own[k]]->send(stamp, events_per_period);
                if (window.contains(stamp))
                    tally.expected += events_per_period * per_room + (per_room - 1);
                next[k] += send_period;
            }
            for (std::size_t k = 0; k < own.size(); ++k)
                clients[own[k]]->poll(arrived);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker, t);

    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every member has sent a few times
    double cpu0 = thread_cpu_seconds(server_thread);
    auto t0 = Clock::now();
    window.start = now_ns();
    auto next = t0;
    for (auto _ : state)
    {
        next += send_period;
        std::this_thread::sleep_until(next);
    }
    window.end = now_ns();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // late deliveries of the window still count
    double cpu = thread_cpu_seconds(server_thread) - cpu0;
    stop = true;
    for (auto& th : pool)
        th.join();

    std::vector<std::int64_t> all;
    std::uint64_t expected = 0;
    for (Tally& t : tallies)
    {
        all.insert(all.end(), t.latencies_ns.begin(), t.latencies_ns.end());
        expected += t.expected;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all.empty() ? 0.0 : double(all[std::size_t(p * double(all.size() - 1))]) / 1e3; };
    const double delivered = double(all.size());
    state.counters["delivered_per_s"] = delivered / seconds;
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["server_cpu_ns_per_msg"] = delivered > 0 ? cpu * 1e9 / delivered : 0.0;
    state.counters["server_cpu_share"] = cpu / seconds;
    state.counters["delivered_share"] = expected ? delivered / double(expected) : 0.0;
}

// ---- the room service ----

/// A member speaking the protocol through EnetLink, as the game does.
struct ServiceClient
{
    std::unique_ptr<EnetLink> link;

    void send(std::int64_t stamp, std::size_t events)
    {
        for (std::size_t k = 0; k < events; ++k)
            link->send(control_channel,
                       encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, stamped(event_bytes, stamp)})));
        link->send(stream_channel, encode(ClientMessage(SendStream{1, stamped(stream_bytes, stamp)})));
        link->flush();
    }

    template <typename Arrived> void poll(Arrived& arrived)
    {
        for (const LinkMessage& m : link->poll(0))
        {
            auto decoded = decode_service_message(m.bytes);
            if (!decoded)
                continue;
            if (auto* e = std::get_if<Event>(&decoded.value()))
                arrived(stamp_of(e->content.data(), e->content.size()));
            else if (auto* st = std::get_if<Stream>(&decoded.value()))
                arrived(stamp_of(st->data.data(), st->data.size()));
        }
    }
};

/// Forged ENet connects from 20 loopback addresses (127.0.1.1 to .20), a burst of 1,280 every 100 ms, for as long
/// as it runs: the half-open flood a service must shrug off while its rooms play on. Loopback only.
class ConnectFlood
{
public:
    explicit ConnectFlood(std::uint16_t port)
    {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::uint32_t a = 1; a <= 20; ++a)
        {
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000100u | a);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0)
                sockets_.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~ConnectFlood()
    {
        stop_ = true;
        thread_.join();
        for (int fd : sockets_)
            ::close(fd);
    }
    ConnectFlood(const ConnectFlood&) = delete;
    ConnectFlood& operator=(const ConnectFlood&) = delete;

    [[nodiscard]] std::uint64_t sent() const { return sent_.load(); }

private:
    void run()
    {
        std::uint32_t id = 1;
        auto next = Clock::now();
        while (!stop_.load())
        {
            for (int burst = 0; burst < 64; ++burst)
                for (int fd : sockets_)
                {
                    auto d = connect_datagram(id++);
                    if (::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) > 0)
                        sent_.fetch_add(1, std::memory_order_relaxed);
                }
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
    }

    static std::array<std::uint8_t, sizeof(ENetProtocolHeader) + sizeof(ENetProtocolConnect)>
    connect_datagram(std::uint32_t connect_id)
    {
        struct
        {
            ENetProtocolHeader header;
            ENetProtocolConnect connect;
        } ENET_PACKED d{};
        d.header.peerID = htons(std::uint16_t(int(ENET_PROTOCOL_MAXIMUM_PEER_ID) | int(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)));
        d.connect.header.command =
            std::uint8_t(int(ENET_PROTOCOL_COMMAND_CONNECT) | int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
        d.connect.header.channelID = 0xff;
        d.connect.header.reliableSequenceNumber = htons(1);
        d.connect.mtu = htonl(1400);
        d.connect.windowSize = htonl(32768);
        d.connect.channelCount = htonl(2);
        d.connect.connectID = htonl(connect_id);
        std::array<std::uint8_t, sizeof d> out{};
        std::memcpy(out.data(), &d, sizeof d);
        return out;
    }

    sockaddr_in to_{};
    std::vector<int> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

void room_service_relay(benchmark::State& state, bool flood)
{
    const auto rooms = std::size_t(state.range(0));
    const auto per_room = std::size_t(state.range(1));
    const auto events = std::size_t(state.range(2));

    base::Log log;
    log.set_level(base::LogLevel::warning);
    EnetServerDef def;
    def.port = 0;
    // Every member comes from 127.0.0.1 here, where a real service sees one address per player.
    def.peers_per_address = 4000;
    def.connects_per_address = 100000;
    // The same number of ENet peer slots as the bare relay: ENet walks all of them on every pass.
    def.service.max_connections = rooms * per_room;
    auto created = EnetServer::create(def, log);
    if (!created)
    {
        state.SkipWithError(created.error().text().c_str());
        return;
    }
    std::unique_ptr<EnetServer> server = std::move(created.value());
    std::atomic<bool> stop{false};
    std::thread thread([&] { server->run(stop); });
    pthread_setname_np(thread.native_handle(), "room-service");

    std::vector<std::unique_ptr<ServiceClient>> clients;
    std::string failure;
    for (std::size_t i = 0; i < rooms * per_room && failure.empty(); ++i)
    {
        auto link = EnetLink::connect({.host = "127.0.0.1", .port = server->port(), .connect_timeout_s = 10});
        if (!link)
        {
            failure = link.error().text();
            break;
        }
        EnetLink& l = *link.value();
        while (l.state() == LinkState::connecting)
            (void)l.poll(1);
        if (l.state() != LinkState::connected)
        {
            failure = l.close_text();
            break;
        }
        l.send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
        l.send(control_channel, encode(ClientMessage(JoinOrCreateRoom{"room" + std::to_string(i / per_room), 0})));
        l.flush();
        clients.push_back(std::make_unique<ServiceClient>(ServiceClient{std::move(link.value())}));
    }
    if (failure.empty())
    {
        auto settle = Clock::now() + std::chrono::milliseconds(300);
        auto ignore = [](std::int64_t) {};
        while (Clock::now() < settle)
            for (auto& c : clients)
                c->poll(ignore);
        std::optional<ConnectFlood> forged;
        if (flood)
            forged.emplace(server->port());
        auto flood_start = Clock::now();
        run_traffic(state, clients, per_room, events, thread);
        if (forged)
            state.counters["forged_connects_per_s"] =
                double(forged->sent()) / std::chrono::duration<double>(Clock::now() - flood_start).count();
    }
    else
        state.SkipWithError(failure.c_str());
    clients.clear();
    stop = true;
    thread.join();
}

void BM_RoomServiceRelay(benchmark::State& state)
{
    room_service_relay(state, false);
}

/// The same rooms while forged connects keep arriving: the existing rooms' latency is what must hold.
void BM_RoomServiceRelayUnderConnectFlood(benchmark::State& state)
{
    room_service_relay(state, true);
}

// ---- the bare relay: ENet only, no decoding, rooms fixed by connection order ----

struct BareRelay
{
    ENetHost* host = nullptr;
    std::size_t per_room = 1;
    std::atomic<std::size_t> connected{0};
    std::vector<std::vector<ENetPeer*>> rooms;
    std::atomic<bool> stop{false};

    void handle(ENetEvent& ev)
    {
        switch (ev.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            std::size_t room = connected.fetch_add(1) / per_room;
            if (rooms.size() <= room)
                rooms.resize(room + 1);
            rooms[room].push_back(ev.peer);
            ev.peer->data = reinterpret_cast<void*>(room);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            auto room = reinterpret_cast<std::uintptr_t>(ev.peer->data);
            // The received packet itself goes out again: the least work a relay can do.
            for (ENetPeer* p : rooms[room])
                if (ev.channelID == control_channel || p != ev.peer)
                    enet_peer_send(p, ev.channelID, ev.packet);
            if (ev.packet->referenceCount == 0)
                enet_packet_destroy(ev.packet);
            break;
        }
        default: break;
        }
    }

    void run()
    {
        while (!stop.load(std::memory_order_relaxed))
        {
            ENetEvent ev;
            int r = enet_host_service(host, &ev, 20);
            while (r > 0)
            {
                handle(ev);
                r = enet_host_service(host, &ev, 0);
            }
            enet_host_flush(host);
        }
    }
};

/// A member sending the same payloads straight over ENet.
struct BareClient
{
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;

    ~BareClient()
    {
        if (host)
            enet_host_destroy(host);
    }

    void send(std::int64_t stamp, std::size_t events)
    {
        for (std::size_t k = 0; k < events; ++k)
        {
            Bytes e = stamped(event_bytes, stamp);
            enet_peer_send(peer, control_channel, enet_packet_create(e.data(), e.size(), ENET_PACKET_FLAG_RELIABLE));
        }
        Bytes st = stamped(stream_bytes, stamp);
        enet_peer_send(peer, stream_channel, enet_packet_create(st.data(), st.size(), 0));
        enet_host_flush(host);
    }

    template <typename Arrived> void poll(Arrived& arrived)
    {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0)
            if (ev.type == ENET_EVENT_TYPE_RECEIVE)
            {
                arrived(stamp_of(ev.packet->data, ev.packet->dataLength));
                enet_packet_destroy(ev.packet);
            }
    }
};

void BM_BareEnetRelay(benchmark::State& state)
{
    const auto rooms = std::size_t(state.range(0));
    const auto per_room = std::size_t(state.range(1));
    const auto events = std::size_t(state.range(2));

    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    BareRelay relay;
    relay.per_room = per_room;
    relay.host = enet_host_create(&address, rooms * per_room + 16, channel_count, 0, 0);
    if (!relay.host)
    {
        state.SkipWithError("cannot create the bare relay host");
        return;
    }
    ENetAddress bound{};
    enet_socket_get_address(relay.host->socket, &bound);
    bound.host = address.host;
    std::thread thread([&relay] { relay.run(); });
    pthread_setname_np(thread.native_handle(), "bare-relay");

    std::vector<std::unique_ptr<BareClient>> clients;
    bool failed = false;
    for (std::size_t i = 0; i < rooms * per_room && !failed; ++i)
    {
        auto c = std::make_unique<BareClient>();
        c->host = enet_host_create(nullptr, 1, channel_count, 0, 0);
        c->peer = enet_host_connect(c->host, &bound, channel_count, 0);
        ENetEvent ev;
        auto until = Clock::now() + std::chrono::seconds(10);
        bool connected = false;
        while (!connected && Clock::now() < until)
            connected = enet_host_service(c->host, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT;
        failed = !connected;
        // Wait until the relay has counted this member, so that connection order gives the rooms.
        while (connected && relay.connected.load() < i + 1 && Clock::now() < until)
            enet_host_service(c->host, &ev, 1);
        clients.push_back(std::move(c));
    }
    if (!failed)
        run_traffic(state, clients, per_room, events, thread);
    else
        state.SkipWithError("a bare client could not connect");
    clients.clear();
    relay.stop = true;
    thread.join();
    enet_host_destroy(relay.host);
}

// ---- the core alone, no sockets: what the room logic costs per message ----

class NullTransport final : public Transport
{
public:
    std::uint64_t deliveries = 0;
    void send(PeerId, std::uint8_t, bool, std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        ++deliveries;
    }
    void send_many(std::span<const PeerId> peers, std::uint8_t, bool, std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
        deliveries += peers.size();
    }
    void close(PeerId, Cause) override {}
};

void BM_CoreRelay(benchmark::State& state)
{
    const auto per_room = std::size_t(state.range(0));
    base::Log log;
    log.set_level(base::LogLevel::warning);
    NullTransport transport;
    ServiceDef def;
    def.max_messages_per_second = 1u << 30;
    RoomService core(def, transport, log);
    for (PeerId p = 1; p <= per_room; ++p)
    {
        core.connect(p, "bench");
        core.receive(p, control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
        core.receive(p, control_channel, encode(ClientMessage(JoinOrCreateRoom{"r", 0})));
    }
    Bytes event = encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, Bytes(event_bytes, 1)}));
    Bytes stream = encode(ClientMessage(SendStream{7, Bytes(stream_bytes, 2)}));
    transport.deliveries = 0;
    PeerId sender = 1;
    for (auto _ : state)
    {
        core.receive(sender, control_channel, event);
        core.receive(sender, stream_channel, stream);
        sender = sender % per_room + 1;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 2);
    state.counters["ns_per_delivery"] = benchmark::Counter(double(transport.deliveries),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CoreRelay)->Arg(8);

// Arguments: rooms, members per room, custom events per member per period (streams are always one).
void relay_cases(benchmark::internal::Benchmark* b)
{
    b->Args({25, 8, 1})->Args({25, 8, 5})->Args({5, 8, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RoomServiceRelay)->Apply(relay_cases);
BENCHMARK(BM_RoomServiceRelayUnderConnectFlood)->Args({5, 8, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEnetRelay)->Apply(relay_cases);

} // namespace

BENCHMARK_MAIN();
