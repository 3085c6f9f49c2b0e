// A UDP proxy on 127.0.0.1 that makes the network between games and a room service bad on purpose: it loses,
// delays (with jitter), duplicates and reorders datagrams, each set per direction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace test
{

/// What happens to the datagrams of one direction. Probabilities are from 0 to 1.
struct LinkFaults
{
    double loss = 0;
    /// Each datagram waits delay ± jitter seconds (uniformly), so jitter alone reorders some of them.
    double delay = 0;
    double jitter = 0;
    /// A second copy, with its own delay.
    double duplicate = 0;
    /// Held back by a further `delay` (at least 20 ms), so that later datagrams overtake it.
    double reorder = 0;
};

struct ProxyDef
{
    /// The service the proxy forwards to, on 127.0.0.1.
    std::uint16_t upstream_port = 0;
    /// Client to service, and service to client.
    LinkFaults to_service;
    LinkFaults to_client;
    std::uint64_t seed = 1;
};

/// Counts of what the proxy did, per direction.
struct ProxyCounts
{
    std::uint64_t passed = 0;
    std::uint64_t lost = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
};

/// Listens on a free loopback port; each client address gets its own socket towards the service, so the service
/// sees one peer per client as it would without the proxy. Runs on its own thread until destroyed.
class UdpProxy
{
public:
    explicit UdpProxy(const ProxyDef& def);
    ~UdpProxy();
    UdpProxy(const UdpProxy&) = delete;
    UdpProxy& operator=(const UdpProxy&) = delete;

    /// The port clients send to.
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] ProxyCounts to_service() const;
    [[nodiscard]] ProxyCounts to_client() const;

private:
    struct State;
    void run();

    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace test
