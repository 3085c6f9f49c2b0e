// Relay throughput, latency and server CPU of the room service over loopback UDP, beside a bare ENet relay.
#include "service/enet_link.h"
#include "service/enet_server.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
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

Bytes stamped(std::size_t size)
{
    Bytes b(size, 0x5a);
    std::int64_t t = now_ns();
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

/// Latencies and counts gathered by the client side of one run.
struct Tally
{
    std::vector<std::int64_t> latencies_ns;
    std::uint64_t delivered = 0;
    bool counting = false;

    void arrived(std::int64_t sent_ns)
    {
        if (!counting)
            return;
        ++delivered;
        latencies_ns.push_back(now_ns() - sent_ns);
    }

    void report(benchmark::State& state, double seconds, double server_cpu, std::uint64_t expected)
    {
        std::sort(latencies_ns.begin(), latencies_ns.end());
        auto pct = [&](double p) {
            return latencies_ns.empty() ? 0.0
                                        : double(latencies_ns[std::size_t(p * double(latencies_ns.size() - 1))]) / 1e3;
        };
        state.counters["delivered_per_s"] = double(delivered) / seconds;
        state.counters["p50_us"] = pct(0.50);
        state.counters["p99_us"] = pct(0.99);
        state.counters["server_cpu_ns_per_msg"] = delivered ? server_cpu * 1e9 / double(delivered) : 0.0;
        state.counters["server_cpu_share"] = server_cpu / seconds;
        state.counters["delivered_share"] = expected ? double(delivered) / double(expected) : 0.0;
    }
};

/// Runs `send(i)` for every member on its own slot of the period and `poll()` in between, for one period.
template <typename Send, typename Poll>
void drive_period(std::size_t members, Clock::time_point start, Send send, Poll poll)
{
    auto slot = send_period / std::max<std::size_t>(members, 1);
    std::size_t next = 0;
    auto end = start + send_period;
    while (Clock::now() < end)
    {
        while (next < members && Clock::now() >= start + slot * next)
            send(next++);
        poll();
    }
    while (next < members)
        send(next++);
}

// ---- the room service ----

struct ServiceRun
{
    std::unique_ptr<EnetServer> server;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::vector<std::unique_ptr<EnetLink>> links;

    ~ServiceRun()
    {
        links.clear();
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

void BM_RoomServiceRelay(benchmark::State& state)
{
    const auto rooms = std::size_t(state.range(0));
    const auto per_room = std::size_t(state.range(1));
    const auto events_per_period = std::size_t(state.range(2));
    const std::size_t members = rooms * per_room;

    platform::Log log;
    log.set_level(platform::LogLevel::warning);
    EnetServerDef def;
    def.port = 0;
    def.peers_per_address = 4000;
    auto created = EnetServer::create(def, log);
    if (!created)
    {
        state.SkipWithError(created.error().text().c_str());
        return;
    }
    ServiceRun run;
    run.server = std::move(created.value());
    std::uint16_t port = run.server->port();
    run.thread = std::thread([&run] { run.server->run(run.stop); });

    Tally tally;
    auto poll_all = [&] {
        for (auto& link : run.links)
            for (const LinkMessage& m : link->poll(0))
            {
                auto decoded = decode_service_message(m.bytes);
                if (!decoded)
                    continue;
                if (auto* e = std::get_if<Event>(&decoded.value()))
                    tally.arrived(stamp_of(e->content.data(), e->content.size()));
                else if (auto* s = std::get_if<Stream>(&decoded.value()))
                    tally.arrived(stamp_of(s->data.data(), s->data.size()));
            }
    };

    for (std::size_t i = 0; i < members; ++i)
    {
        auto link = EnetLink::connect({.host = "127.0.0.1", .port = port, .connect_timeout_s = 10});
        if (!link)
        {
            state.SkipWithError(link.error().text().c_str());
            return;
        }
        EnetLink& l = *link.value();
        while (l.state() == LinkState::connecting)
            (void)l.poll(1);
        if (l.state() != LinkState::connected)
        {
            state.SkipWithError(l.close_text().c_str());
            return;
        }
        l.send(control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
        l.send(control_channel, encode(ClientMessage(JoinOrCreateRoom{"room" + std::to_string(i / per_room), 0})));
        l.flush();
        run.links.push_back(std::move(link.value()));
    }
    auto settle_until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle_until)
        poll_all();

    auto send = [&](std::size_t i) {
        EnetLink& l = *run.links[i];
        for (std::size_t k = 0; k < events_per_period; ++k)
            l.send(control_channel,
                   encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, stamped(event_bytes)})));
        l.send(stream_channel, encode(ClientMessage(SendStream{std::int32_t(i), stamped(stream_bytes)})));
        l.flush();
    };

    tally.counting = true;
    double cpu0 = thread_cpu_seconds(run.thread);
    auto t0 = Clock::now();
    std::uint64_t periods = 0;
    for (auto _ : state)
    {
        drive_period(members, Clock::now(), send, poll_all);
        ++periods;
    }
    // Late arrivals of the last period still count; the server's CPU for them too.
    auto drain_until = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < drain_until)
        poll_all();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = thread_cpu_seconds(run.thread) - cpu0;
    std::uint64_t expected = periods * rooms * (events_per_period * per_room * per_room + per_room * (per_room - 1));
    tally.report(state, seconds, cpu, expected);
}

// ---- the bare relay: ENet only, no decoding, rooms fixed by connection order ----

struct BareRelay
{
    ENetHost* host = nullptr;
    std::size_t per_room = 1;
    std::vector<std::vector<ENetPeer*>> rooms;
    std::atomic<bool> stop{false};

    void handle(ENetEvent& ev)
    {
        switch (ev.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            std::size_t index = 0;
            for (auto& r : rooms)
                index += r.size();
            std::size_t room = index / per_room;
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

struct BareClient
{
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    ~BareClient()
    {
        if (host)
            enet_host_destroy(host);
    }
};

void BM_BareEnetRelay(benchmark::State& state)
{
    const auto rooms = std::size_t(state.range(0));
    const auto per_room = std::size_t(state.range(1));
    const auto events_per_period = std::size_t(state.range(2));
    const std::size_t members = rooms * per_room;

    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    BareRelay relay;
    relay.per_room = per_room;
    relay.host = enet_host_create(&address, members + 16, channel_count, 0, 0);
    if (!relay.host)
    {
        state.SkipWithError("cannot create the bare relay host");
        return;
    }
    ENetAddress bound{};
    enet_socket_get_address(relay.host->socket, &bound);
    bound.host = address.host;
    std::thread thread([&relay] { relay.run(); });

    Tally tally;
    std::vector<std::unique_ptr<BareClient>> clients;
    auto poll_all = [&] {
        for (auto& c : clients)
        {
            ENetEvent ev;
            while (enet_host_service(c->host, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    tally.arrived(stamp_of(ev.packet->data, ev.packet->dataLength));
                    enet_packet_destroy(ev.packet);
                }
        }
    };
    auto stop = [&] {
        clients.clear();
        relay.stop = true;
        thread.join();
        enet_host_destroy(relay.host);
    };

    for (std::size_t i = 0; i < members; ++i)
    {
        auto c = std::make_unique<BareClient>();
        c->host = enet_host_create(nullptr, 1, channel_count, 0, 0);
        c->peer = enet_host_connect(c->host, &bound, channel_count, 0);
        ENetEvent ev;
        auto until = Clock::now() + std::chrono::seconds(10);
        bool connected = false;
        while (!connected && Clock::now() < until)
            connected = enet_host_service(c->host, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT;
        if (!connected)
        {
            stop();
            state.SkipWithError("a bare client could not connect");
            return;
        }
        clients.push_back(std::move(c));
    }

    auto send = [&](std::size_t i) {
        BareClient& c = *clients[i];
        for (std::size_t k = 0; k < events_per_period; ++k)
        {
            Bytes e = stamped(event_bytes);
            enet_peer_send(c.peer, control_channel, enet_packet_create(e.data(), e.size(), ENET_PACKET_FLAG_RELIABLE));
        }
        Bytes s = stamped(stream_bytes);
        enet_peer_send(c.peer, stream_channel, enet_packet_create(s.data(), s.size(), 0));
        enet_host_flush(c.host);
    };

    tally.counting = true;
    double cpu0 = thread_cpu_seconds(thread);
    auto t0 = Clock::now();
    std::uint64_t periods = 0;
    for (auto _ : state)
    {
        drive_period(members, Clock::now(), send, poll_all);
        ++periods;
    }
    auto drain_until = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < drain_until)
        poll_all();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = thread_cpu_seconds(thread) - cpu0;
    std::uint64_t expected = periods * rooms * (events_per_period * per_room * per_room + per_room * (per_room - 1));
    tally.report(state, seconds, cpu, expected);
    stop();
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
    platform::Log log;
    log.set_level(platform::LogLevel::warning);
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
BENCHMARK(BM_BareEnetRelay)->Apply(relay_cases);

} // namespace

BENCHMARK_MAIN();
