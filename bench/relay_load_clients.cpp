// The load program's members on their client threads.
#include "relay_load_clients.h"

#include "service/protocol.h"
#include "service/socket_buffers.h"

#include <enet/enet.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

namespace relay_load
{

namespace
{

using namespace service;

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
// Marks the send stamp inside every payload, so that a delivery is read the same way from either relay
// without decoding (the client's CPU is not what is measured, but it must keep up).
constexpr std::uint8_t marker[8] = {0x9e, 0x37, 0x79, 0xb9, 0x7f, 0x4a, 0x7c, 0x15};
constexpr std::size_t event_bytes = 16;  // the marker and the stamp: a short game event
constexpr std::size_t stream_bytes = 28; // ... and a position and rotation's worth more
// Received packets handled before the schedule is looked at again.
constexpr int receive_budget = 4096;

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double thread_cpu_seconds(pthread_t thread)
{
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Bytes payload(std::size_t size)
{
    Bytes b(size, 0x5a);
    std::memcpy(b.data(), marker, sizeof marker);
    return b;
}

/// One message as it goes on the wire, with the offset where each send writes its stamp.
struct Template
{
    Bytes bytes;
    std::size_t stamp_at = 0;
};

Template make_template(Bytes wire)
{
    auto at = std::size_t(std::search(wire.begin(), wire.end(), std::begin(marker), std::end(marker)) - wire.begin());
    return {std::move(wire), at + sizeof marker};
}

std::int64_t stamp_in(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* end = data + size;
    const std::uint8_t* at = std::search(data, end, std::begin(marker), std::end(marker));
    std::int64_t t = 0;
    if (end - at >= std::ptrdiff_t(sizeof marker + sizeof t))
        std::memcpy(&t, at + sizeof marker, sizeof t);
    return t;
}

} // namespace

struct LoadClients::Worker
{
    ENetHost* host = nullptr;
    std::vector<std::size_t> members; // member index of each peer, in connect order
    std::vector<ENetPeer*> peers;
    std::vector<std::int64_t> next_send;
    std::atomic<std::size_t> joined{0};
    std::mutex lock; // held while the thread sends and handles traffic; the main thread takes it to read and reset
    WindowTally tally;
    Template event;
    Template stream;

    ~Worker()
    {
        if (host)
            enet_host_destroy(host);
    }
};

LoadClients::LoadClients(RelayKind kind, const Layout& layout, std::uint16_t port, std::size_t threads,
                         std::size_t socket_buffer)
    : kind_(kind), layout_(layout), window_start_(never), window_end_(never)
{
    enet_initialize();
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = port;
    threads = std::clamp<std::size_t>(threads, 1, layout.members());
    for (std::size_t t = 0; t < threads; ++t)
    {
        auto w = std::make_unique<Worker>();
        for (std::size_t m = t; m < layout.members(); m += threads)
            w->members.push_back(m);
        w->host = enet_host_create(nullptr, w->members.size(), channel_count, 0, 0);
        if (!w->host)
            break;
        // Deliveries dropped at the client's socket would be counted against the relay.
        raise_socket_buffers(w->host->socket, socket_buffer);
        for (std::size_t m : w->members)
        {
            // The bare relay takes the room from the connect; the service from the join below.
            ENetPeer* p = enet_host_connect(w->host, &to, channel_count, enet_uint32(m / layout.per_room));
            p->data = reinterpret_cast<void*>(m);
            w->peers.push_back(p);
        }
        if (kind == RelayKind::service)
        {
            w->event = make_template(
                encode(ClientMessage(RaiseEvent{10, Receivers::all, {}, true, payload(event_bytes)})));
            w->stream = make_template(encode(ClientMessage(SendStream{1, payload(stream_bytes)})));
        }
        else
        {
            w->event = make_template(payload(event_bytes));
            w->stream = make_template(payload(stream_bytes));
        }
        w->next_send.assign(w->members.size(), never);
        workers_.push_back(std::move(w));
    }
    for (auto& w : workers_)
        threads_.emplace_back([this, p = w.get()] { run(*p); });
}

LoadClients::~LoadClients()
{
    stop_ = true;
    for (auto& t : threads_)
        t.join();
}

bool LoadClients::wait_joined(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto joined = [&] {
        std::size_t n = 0;
        for (auto& w : workers_)
            n += w->joined.load();
        return n;
    };
    while (joined() < layout_.members() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return workers_.size() == threads_.size() && joined() == layout_.members();
}

void LoadClients::set_rate(double per_second)
{
    period_ns_ = per_second > 0 ? std::int64_t(1e9 / per_second) : 0;
}

WindowTally LoadClients::measure(double seconds, const RelayProcess& relay, double& relay_cpu_seconds,
                                 double& window_seconds)
{
    for (auto& w : workers_)
    {
        std::lock_guard hold(w->lock);
        w->tally = {};
    }
    std::vector<double> thread_cpu0;
    for (auto& t : threads_)
        thread_cpu0.push_back(thread_cpu_seconds(t.native_handle()));
    // The relay's CPU is read at the very edges of the window in which deliveries are counted by arrival.
    double cpu0 = relay.cpu_seconds();
    std::int64_t t0 = now_ns();
    window_start_ = t0;
    window_end_ = never;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::int64_t t1 = now_ns();
    window_end_ = t1;
    double cpu1 = relay.cpu_seconds();
    relay_cpu_seconds = cpu1 - cpu0;
    window_seconds = double(t1 - t0) * 1e-9;

    WindowTally all;
    for (std::size_t i = 0; i < workers_.size(); ++i)
    {
        double busy = (thread_cpu_seconds(threads_[i].native_handle()) - thread_cpu0[i]) / window_seconds;
        all.busiest_thread_cpu = std::max(all.busiest_thread_cpu, busy);
        std::lock_guard hold(workers_[i]->lock);
        WindowTally& t = workers_[i]->tally;
        all.latencies_ns.insert(all.latencies_ns.end(), t.latencies_ns.begin(), t.latencies_ns.end());
        all.offered += t.offered;
    }
    return all;
}

void LoadClients::run(Worker& w)
{
    const std::int64_t members = std::int64_t(layout_.members());
    std::int64_t period = 0;
    auto send = [&](std::size_t k, const Template& t, std::uint8_t channel, std::uint32_t flags, std::int64_t stamp) {
        ENetPacket* packet = enet_packet_create(t.bytes.data(), t.bytes.size(), flags);
        std::memcpy(packet->data + t.stamp_at, &stamp, sizeof stamp);
        if (enet_peer_send(w.peers[k], channel, packet) < 0)
            enet_packet_destroy(packet);
    };
    auto handle = [&](ENetEvent& ev) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT)
        {
            if (kind_ == RelayKind::bare)
                ++w.joined;
            else
            {
                auto m = reinterpret_cast<std::uintptr_t>(ev.peer->data);
                for (const Bytes& b :
                     {encode(ClientMessage(Hello{protocol_version, "1"})),
                      encode(ClientMessage(JoinOrCreateRoom{"room" + std::to_string(m / layout_.per_room),
                                                            std::uint8_t(layout_.per_room)}))})
                    enet_peer_send(ev.peer, control_channel,
                                   enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
            }
            return;
        }
        if (ev.type != ENET_EVENT_TYPE_RECEIVE)
            return;
        std::int64_t stamp = stamp_in(ev.packet->data, ev.packet->dataLength);
        if (stamp != 0)
        {
            std::int64_t t = now_ns();
            if (t >= window_start_.load(std::memory_order_relaxed) && t < window_end_.load(std::memory_order_relaxed))
                w.tally.latencies_ns.push_back(t - stamp);
        }
        else if (kind_ == RelayKind::service)
        {
            auto m = decode_service_message({ev.packet->data, ev.packet->dataLength});
            if (m.ok() && std::holds_alternative<RoomJoined>(m.value()))
                ++w.joined;
        }
        enet_packet_destroy(ev.packet);
    };

    while (!stop_.load(std::memory_order_relaxed))
    {
        std::int64_t now = now_ns();
        if (std::int64_t p = period_ns_.load(); p != period)
        {
            period = p;
            for (std::size_t k = 0; k < w.members.size(); ++k)
                w.next_send[k] = period ? now + period * std::int64_t(w.members[k]) / members : never;
        }
        bool sent = false;
        std::int64_t earliest = never;
        std::unique_lock hold(w.lock);
        for (std::size_t k = 0; k < w.members.size(); ++k)
        {
            if (w.next_send[k] <= now)
            {
                std::int64_t stamp = now_ns();
                send(k, w.event, control_channel, ENET_PACKET_FLAG_RELIABLE, stamp);
                send(k, w.stream, stream_channel, 0, stamp);
                if (stamp >= window_start_.load(std::memory_order_relaxed) &&
                    stamp < window_end_.load(std::memory_order_relaxed))
                    w.tally.offered += deliveries_per_send();
                // A thread that falls behind skips sends rather than bursting to catch up.
                w.next_send[k] += period;
                if (w.next_send[k] <= now)
                    w.next_send[k] = now + period;
                sent = true;
            }
            earliest = std::min(earliest, w.next_send[k]);
        }
        if (sent)
            enet_host_flush(w.host);
        // Not held while the poll sleeps: the main thread would rarely win it back (a mutex is not fair), and
        // a window could wait for ever to read the tally.
        hold.unlock();
        // Sleep in the poll until the next send is due (rounded up to ENet's milliseconds) or traffic arrives.
        std::int64_t wait_ns = earliest == never ? 10'000'000 : std::max<std::int64_t>(earliest - now_ns(), 0);
        auto wait_ms = enet_uint32(std::min<std::int64_t>((wait_ns + 999'999) / 1'000'000, 10));
        ENetEvent ev;
        int r = enet_host_service(w.host, &ev, wait_ms);
        hold.lock();
        for (int n = 0; r > 0 && n < receive_budget; ++n)
        {
            handle(ev);
            r = enet_host_service(w.host, &ev, 0);
        }
        if (r > 0)
            handle(ev);
    }
}

} // namespace relay_load
