// The room service's counters as Prometheus metric families, brought up to date by copying on the service's thread.
#pragma once

#include "service/room_service.h"
#include "service/service_counters.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace service::detail
{

/// Game versions come from the clients, so a stranger could name a new one with every connection; beyond this
/// many, the versions with the fewest members are summed under game_version="other".
inline constexpr std::size_t max_published_versions = 32;

/// Owns no metric: the families live in `registry`, which must outlive this. publish() writes through the
/// library's atomic types and locks, which the HTTP threads read when they are scraped.
class ServiceFigures
{
public:
    explicit ServiceFigures(prometheus::Registry& registry);

    /// Moves every figure to the service's current totals.
    void publish(const RoomService& service, std::size_t queued_bytes);

private:
    struct VersionSeries
    {
        prometheus::Gauge* rooms;
        prometheus::Gauge* members;
        prometheus::Gauge* away;
    };

    void publish_versions(std::vector<VersionLoad> load);
    void publish_causes(prometheus::Family<prometheus::Counter>& family, std::array<prometheus::Counter*, cause_kinds>& series,
                        const std::array<std::uint64_t, cause_kinds>& now, std::array<std::uint64_t, cause_kinds>& before);

    prometheus::Gauge& connections_;
    prometheus::Family<prometheus::Gauge>& rooms_;
    prometheus::Family<prometheus::Gauge>& members_;
    prometheus::Family<prometheus::Gauge>& away_;
    prometheus::Family<prometheus::Counter>& received_messages_;
    prometheus::Family<prometheus::Counter>& received_bytes_;
    prometheus::Family<prometheus::Counter>& sent_messages_;
    prometheus::Family<prometheus::Counter>& sent_bytes_;
    prometheus::Family<prometheus::Histogram>& relay_;
    prometheus::Family<prometheus::Counter>& joins_refused_;
    prometheus::Counter& joins_redirected_;
    prometheus::Family<prometheus::Counter>& connections_closed_;
    prometheus::Family<prometheus::Counter>& limits_;
    prometheus::Family<prometheus::Gauge>& queued_;

    std::array<prometheus::Counter*, message_kinds> received_messages_by_kind_{};
    std::array<prometheus::Counter*, message_kinds> received_bytes_by_kind_{};
    std::array<prometheus::Counter*, message_kinds> sent_messages_by_kind_{};
    std::array<prometheus::Counter*, message_kinds> sent_bytes_by_kind_{};
    std::array<prometheus::Histogram*, 2> relay_by_kind_{};
    std::array<prometheus::Counter*, cause_kinds> refused_by_cause_{};
    std::array<prometheus::Counter*, cause_kinds> closed_by_cause_{};
    std::array<prometheus::Counter*, limit_kinds> limits_by_kind_{};
    prometheus::Gauge& queued_for_connections_;
    prometheus::Gauge& queued_for_away_;
    std::map<std::string, VersionSeries, std::less<>> versions_;

    // The totals already in the metrics: counters only move forward, by the difference.
    ServiceCounters published_;
    std::array<std::uint64_t, limit_kinds> published_limits_{};
};

} // namespace service::detail
