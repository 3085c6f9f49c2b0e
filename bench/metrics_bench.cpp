// What the metrics cost the service: the core's relay with and without relay timing, and one copy of every
// figure into the published metrics.
#include "service/metrics_exporter.h"
#include "service/room_service.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using namespace service;

class NullTransport final : public Transport
{
public:
    void send(PeerId, std::uint8_t, bool, std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
    }
    void send_many(std::span<const PeerId>, std::uint8_t, bool, std::span<const std::uint8_t> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
    }
    void close(PeerId, Cause) override {}
};

/// `rooms` rooms of `per_room` members; peers are numbered from 1 in room order.
void fill(RoomService& core, std::size_t rooms, std::size_t per_room)
{
    PeerId p = 1;
    for (std::size_t r = 0; r < rooms; ++r)
        for (std::size_t m = 0; m < per_room; ++m, ++p)
        {
            core.connect(p, "bench");
            core.receive(p, control_channel, encode(ClientMessage(Hello{protocol_version, "1"})));
            core.receive(p, control_channel, encode(ClientMessage(JoinOrCreateRoom{"r" + std::to_string(r), 0})));
        }
}

/// One event and one stream write from each member of a room of 8 in turn; argument: relay timing off or on.
void BM_CoreRelayTiming(benchmark::State& state)
{
    base::Log log;
    log.set_level(base::LogLevel::warning);
    NullTransport transport;
    ServiceDef def;
    def.max_messages_per_second = 1u << 30;
    def.time_relays = state.range(0) != 0;
    RoomService core(def, transport, log);
    constexpr std::size_t per_room = 8;
    fill(core, 1, per_room);
    Bytes event = encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, Bytes(16, 1)}));
    Bytes stream = encode(ClientMessage(SendStream{7, Bytes(28, 2)}));
    PeerId sender = 1;
    for (auto _ : state)
    {
        core.receive(sender, control_channel, event);
        core.receive(sender, stream_channel, stream);
        sender = sender % per_room + 1;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 2);
}

/// One publish() of a service with this many rooms of 8 (all in one game version), with traffic in between.
void BM_PublishFigures(benchmark::State& state)
{
    base::Log log;
    log.set_level(base::LogLevel::warning);
    NullTransport transport;
    ServiceDef def;
    def.max_connections = 100000;
    def.max_messages_per_second = 1u << 30;
    def.time_relays = true;
    RoomService core(def, transport, log);
    const auto rooms = std::size_t(state.range(0));
    fill(core, rooms, 8);
    auto exporter = MetricsExporter::start({.address = "127.0.0.1:0"}, log);
    if (!exporter)
    {
        state.SkipWithError(exporter.error().text().c_str());
        return;
    }
    Bytes event = encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, Bytes(16, 1)}));
    for (auto _ : state)
    {
        state.PauseTiming();
        core.receive(1, control_channel, event);
        state.ResumeTiming();
        exporter.value()->publish(core, 0);
    }
}

BENCHMARK(BM_CoreRelayTiming)->Arg(0)->Arg(1);
BENCHMARK(BM_PublishFigures)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
