// What the room logic costs per relayed message, with no sockets: the core alone on a transport that only counts.
// Relaying over UDP, beside a bare ENet relay and up to saturation, is measured by relay_load.
#include "service/room_service.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

using namespace service;

constexpr std::size_t event_bytes = 16;  // a timestamp and a small payload, like a short game event
constexpr std::size_t stream_bytes = 28; // a timestamp, a position and a rotation's worth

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

} // namespace

BENCHMARK_MAIN();
