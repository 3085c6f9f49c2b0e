// The room service's figures in Prometheus's text format on /metrics, and a health check on /healthz, over HTTP.
#pragma once

#include "base/log.h"
#include "base/result.h"
#include "service/room_service.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace service
{

struct MetricsDef
{
    /// "ADDRESS:PORT" to listen on (an IPv4 address, or an IPv6 one in brackets); port 0 picks a free one.
    std::string address = "127.0.0.1:0";
    double publish_interval = 1; ///< Seconds between two copies of the service's figures into the metrics.
    double stall_after = 5;      ///< Seconds without a pass of the service loop after which /healthz says 503.
};

/// Serves the metrics from the HTTP library's own threads; the service's figures reach them only through
/// publish(), called on the service's thread, so the relay path never touches anything shared.
class MetricsExporter
{
public:
    /// Starts listening; fails with the address in the error when it cannot bind. `log` must outlive it.
    [[nodiscard]] static base::Result<std::unique_ptr<MetricsExporter>> start(const MetricsDef& def,
                                                                                  base::Log& log);
    ~MetricsExporter();
    MetricsExporter(const MetricsExporter&) = delete;
    MetricsExporter& operator=(const MetricsExporter&) = delete;

    /// The port it listens on (the chosen one when the def asked for 0).
    [[nodiscard]] std::uint16_t port() const;
    /// Marks the service loop as alive for /healthz: one clock read and one atomic store, for every pass.
    void beat();
    /// True once publish_interval has passed since the last publish().
    [[nodiscard]] bool due() const;
    /// Copies the service's figures into the metrics; `queued_bytes` is what the transport holds for all
    /// connections. Call on the service's thread, between its calls.
    void publish(const RoomService& service, std::size_t queued_bytes);

private:
    struct Impl;
    explicit MetricsExporter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace service
