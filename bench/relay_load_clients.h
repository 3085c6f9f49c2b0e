// The load program's members: ENet connections on a few client threads that send on a schedule, sleep in their
// poll between sends, and time every delivery that arrives inside the measured window.
#pragma once

#include "relay_load_relays.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace relay_load
{

struct Layout
{
    std::size_t rooms = 0;
    std::size_t per_room = 0;
    [[nodiscard]] std::size_t members() const { return rooms * per_room; }
};

/// What the client threads saw in one window: deliveries that arrived inside it and their latencies, and the
/// deliveries that the sends made inside it asked for.
struct WindowTally
{
    std::vector<std::int64_t> latencies_ns;
    std::uint64_t offered = 0;
    double busiest_thread_cpu = 0; ///< Share of one core used by the busiest client thread over the window.
};

/// Every member of a layout, connected to one relay and joined to its room; idle until a send rate is set.
class LoadClients
{
public:
    LoadClients(RelayKind kind, const Layout& layout, std::uint16_t port, std::size_t threads,
                std::size_t socket_buffer);
    ~LoadClients();
    LoadClients(const LoadClients&) = delete;
    LoadClients& operator=(const LoadClients&) = delete;

    /// Waits until every member is in its room; false at the deadline.
    [[nodiscard]] bool wait_joined(double seconds);
    /// Sends per second of every member: one custom event to the whole room and one stream write to the others.
    /// 0 stops sending. Members are spread evenly over the period.
    void set_rate(double per_second);
    /// Opens the window now and closes it `seconds` later; CPU readings of `relay` are taken at both edges.
    /// Returns the tally and sets `relay_cpu_seconds` and `window_seconds`.
    [[nodiscard]] WindowTally measure(double seconds, const RelayProcess& relay, double& relay_cpu_seconds,
                                      double& window_seconds);

    /// Deliveries one send asks for: the event to every member, the stream to every other one.
    [[nodiscard]] std::uint64_t deliveries_per_send() const { return 2 * layout_.per_room - 1; }

private:
    struct Worker;
    void run(Worker& w);

    RelayKind kind_;
    Layout layout_;
    std::atomic<std::int64_t> period_ns_{0};
    std::atomic<std::int64_t> window_start_;
    std::atomic<std::int64_t> window_end_;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

} // namespace relay_load
