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
