// Copying the service's totals into the metric families. The names and labels are what dashboards, alerts and the
// fleet's manifests match on: add new ones, never rename one.
#include "service_figures.h"

#include "metric_labels.h"

#include <algorithm>
#include <vector>

namespace service::detail
{

namespace
{

using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Histogram;

// Keeps Prometheus metrics in step with the service's own totals. The constructor registers the
// families and creates the series known beforehand; publish() then sets gauges to the current
// value and moves counters and histograms by the difference from published_ and published_limits_,
// which remember what was already handed over. Series for other causes and for game versions are
// created while publishing. The cached pointers refer to metrics owned by their families, so a
// pointer must be dropped when its series is removed.
Family<Gauge>& gauge(prometheus::Registry& r, const char* name, const char* help)
{
    return prometheus::BuildGauge().Name(name).Help(help).Register(r);
}

Family<Counter>& counter(prometheus::Registry& r, const char* name, const char* help)
{
    return prometheus::BuildCounter().Name(name).Help(help).Register(r);
}

// Adds to the counter what the total gained since the last call and remembers the new total: with
// before at 10 and now at 14 it adds 4.
void advance(Counter& c, std::uint64_t now, std::uint64_t& before)
{
    // The subtraction is unsigned, so a lower total would wrap to a huge step. Such a total adds
    // nothing and becomes the new starting point.
    if (now > before)
        c.Increment(double(now - before));
    before = now;
}

// Converts the service's nanosecond bounds to seconds, so 5'000 becomes 0.000005. The histogram
// adds its own last bucket for everything slower, which gives it the same 12 buckets as
// RelayTimes.
Histogram::BucketBoundaries relay_bounds()
{
    Histogram::BucketBoundaries bounds;
    for (std::int64_t ns : RelayTimes::bounds_ns)
        bounds.push_back(double(ns) * 1e-9);
    return bounds;
}

// Causes with a series from the start, so that a dashboard shows 0 rather than nothing; others appear when they
// first happen.
constexpr Cause refusal_causes[] = {Cause::room_full, Cause::bad_room_name, Cause::cannot_resume};
constexpr Cause closing_causes[] = {Cause::left,          Cause::timeout,          Cause::wrong_protocol,
                                    Cause::bad_game_version, Cause::greeting_expected, Cause::malformed,
                                    Cause::too_large,     Cause::out_of_order,     Cause::rate_limited,
                                    Cause::server_full,   Cause::shutting_down,    Cause::greeting_late,
                                    Cause::slow_reader,   Cause::replaced};

} // namespace

// Members are initialised in the order the header declares them, so queued_ must stay declared
// ahead of the two gauges made from it. Rooms, members and away get no series here, since their
// versions are known only at publish time.
ServiceFigures::ServiceFigures(prometheus::Registry& r)
    : connections_(gauge(r, "arena_connections", "Connections open now, greeted or not").Add({})),
      rooms_(gauge(r, "arena_rooms", "Rooms open now, by game version")),
      members_(gauge(r, "arena_members", "Members in rooms now, kept places included, by game version")),
      away_(gauge(r, "arena_members_away",
                  "Members whose connection dropped and whose place is kept for their return, by game version")),
      received_messages_(counter(r, "arena_messages_received_total",
                                 "Messages received from connections, by kind (control, event, stream, rejected)")),
      received_bytes_(counter(r, "arena_received_bytes_total", "Bytes of the messages received, by kind")),
      sent_messages_(counter(r, "arena_messages_sent_total",
                             "Messages delivered, one per receiver, by kind (control, event, stream)")),
      sent_bytes_(counter(r, "arena_sent_bytes_total", "Bytes of the messages delivered, one copy per receiver, by kind")),
      relay_(prometheus::BuildHistogram()
                 .Name("arena_relay_duration_seconds")
                 .Help("Time from taking an event or a stream write in to having queued it for every receiver")
                 .Register(r)),
      joins_refused_(counter(r, "arena_joins_refused_total", "Room joins and resumes refused, by cause")),
      joins_redirected_(counter(r, "arena_joins_redirected_total",
                                "Room joins sent on to the process that holds the room (with a room directory)")
                            .Add({})),
      connections_closed_(counter(r, "arena_connections_closed_total", "Connections ended, by cause")),
      limits_(counter(r, "arena_limits_tripped_total", "Protections that tripped, by limit")),
      queued_(gauge(r, "arena_queued_bytes",
                    "Bytes waiting to go out: queued or unacknowledged on connections, or kept for away members")),
      queued_for_connections_(queued_.Add({{"queue", "connections"}})),
      queued_for_away_(queued_.Add({{"queue", "away_members"}}))
{
    for (std::size_t k = 0; k < message_kinds; ++k)
    {
        prometheus::Labels labels{{"kind", std::string(kind_label(MessageKind(k)))}};
        received_messages_by_kind_[k] = &received_messages_.Add(labels);
        received_bytes_by_kind_[k] = &received_bytes_.Add(labels);
        // Rejected messages are only ever received, so their two sent pointers stay null, and
        // publish() tests for that.
        if (MessageKind(k) == MessageKind::rejected)
            continue;
        sent_messages_by_kind_[k] = &sent_messages_.Add(labels);
        sent_bytes_by_kind_[k] = &sent_bytes_.Add(labels);
    }
    // The positions must match ServiceCounters::relay: events at 0, streams at 1.
    relay_by_kind_[0] = &relay_.Add({{"kind", "event"}}, relay_bounds());
    relay_by_kind_[1] = &relay_.Add({{"kind", "stream"}}, relay_bounds());
    for (Cause c : refusal_causes)
        refused_by_cause_[std::size_t(c)] = &joins_refused_.Add({{"cause", cause_label(c)}});
    for (Cause c : closing_causes)
        closed_by_cause_[std::size_t(c)] = &connections_closed_.Add({{"cause", cause_label(c)}});
    // Every limit gets its series now, which lets publish() use these pointers without a null
    // check.
    for (std::size_t l = 0; l < limit_kinds; ++l)
        limits_by_kind_[l] = &limits_.Add({{"limit", std::string(limit_label(Limit(l)))}});
}

void ServiceFigures::publish(const RoomService& service, std::size_t queued_bytes)
{
    const ServiceStats stats = service.stats();
    const ServiceCounters& now = service.counters();

    connections_.Set(double(stats.peers));
    publish_versions(service.load_by_version());
    for (std::size_t k = 0; k < message_kinds; ++k)
    {
        advance(*received_messages_by_kind_[k], now.received[k].messages, published_.received[k].messages);
        advance(*received_bytes_by_kind_[k], now.received[k].bytes, published_.received[k].bytes);
        if (sent_messages_by_kind_[k])
        {
            advance(*sent_messages_by_kind_[k], now.sent[k].messages, published_.sent[k].messages);
            advance(*sent_bytes_by_kind_[k], now.sent[k].bytes, published_.sent[k].bytes);
        }
    }
    for (std::size_t k = 0; k < relay_by_kind_.size(); ++k)
    {
        const RelayTimes& t = now.relay[k];
        RelayTimes& before = published_.relay[k];
        // Each observation raises count, so an equal count means no bucket changed.
        if (t.count == before.count)
            continue;
        // ObserveMultiple takes the increase of each bucket by itself, not cumulative, and needs
        // exactly one entry per histogram bucket. Buckets that went from 3 and 1 to 5 and 1 give
        // increments of 2 and 0.
        std::vector<double> increments(t.buckets.size());
        for (std::size_t b = 0; b < t.buckets.size(); ++b)
            increments[b] = double(t.buckets[b] - before.buckets[b]);
        relay_by_kind_[k]->ObserveMultiple(increments, double(t.sum_ns - before.sum_ns) * 1e-9);
        before = t;
    }
    publish_causes(joins_refused_, refused_by_cause_, now.joins_refused, published_.joins_refused);
    advance(joins_redirected_, now.joins_redirected, published_.joins_redirected);
    publish_causes(connections_closed_, closed_by_cause_, now.connections_closed, published_.connections_closed);
    for (std::size_t l = 0; l < limit_kinds; ++l)
        advance(*limits_by_kind_[l], stats.limits[l], published_limits_[l]);
    queued_for_connections_.Set(double(queued_bytes));
    queued_for_away_.Set(double(stats.kept_bytes));
}

// Brings one family of counters by cause up to date; refusals and closes share it, each with its
// own pointers and remembered totals.
void ServiceFigures::publish_causes(Family<Counter>& family, std::array<Counter*, cause_kinds>& series,
                                    const std::array<std::uint64_t, cause_kinds>& now,
                                    std::array<std::uint64_t, cause_kinds>& before)
{
    for (std::size_t c = 0; c < cause_kinds; ++c)
    {
        // Also keeps causes that never happened from getting a series, as their total is still 0.
        if (now[c] == before[c])
            continue;
        if (!series[c])
            series[c] = &family.Add({{"cause", cause_label(Cause(c))}});
        advance(*series[c], now[c], before[c]);
    }
}

// Publishes rooms, members and away per game version while holding the number of versions to
// max_published_versions. It takes the list by value because it may sort and shorten it.
void ServiceFigures::publish_versions(std::vector<VersionLoad> load)
{
    if (load.size() > max_published_versions)
    {
        // Most members first; equal counts are ordered by name, so ties do not make versions swap
        // in and out between publishes.
        std::sort(load.begin(), load.end(), [](const VersionLoad& a, const VersionLoad& b) {
            return a.members != b.members ? a.members > b.members : a.game_version < b.game_version;
        });
        VersionLoad other{"other"};
        // One place is kept for the sum. With 40 versions and a cap of 32, the first 31 stay and
        // entries 31 to 39 are added into "other".
        for (std::size_t i = max_published_versions - 1; i < load.size(); ++i)
        {
            other.rooms += load[i].rooms;
            other.members += load[i].members;
            other.away += load[i].away;
        }
        load.resize(max_published_versions - 1);
        load.push_back(std::move(other));
    }
    // Collects the series that remain after this publish; it replaces versions_ at the end.
    std::map<std::string, VersionSeries, std::less<>> next;
    for (const VersionLoad& v : load)
    {
        VersionSeries s{};
        // A version seen before reuses its gauges, so the families are asked only for new ones.
        if (auto it = versions_.find(v.game_version); it != versions_.end())
            s = it->second;
        else
        {
            prometheus::Labels labels{{"game_version", v.game_version}};
            s = {&rooms_.Add(labels), &members_.Add(labels), &away_.Add(labels)};
        }
        s.rooms->Set(double(v.rooms));
        s.members->Set(double(v.members));
        s.away->Set(double(v.away));
        next.emplace(v.game_version, s);
    }
    // A version whose last room went reads 0 rather than vanishing, as long as the idle series stay within the cap.
    for (auto& [version, s] : versions_)
    {
        if (next.contains(version))
            continue;
        // Idle versions fill only the places the current ones leave, in name order. With 30
        // current and 5 idle versions, two idle ones stay at 0 and three are removed.
        if (next.size() >= max_published_versions)
        {
            // Remove destroys the gauge, so these pointers must not reach next. If the version
            // returns, it gets new gauges.
            rooms_.Remove(s.rooms);
            members_.Remove(s.members);
            away_.Remove(s.away);
            continue;
        }
        s.rooms->Set(0);
        s.members->Set(0);
        s.away->Set(0);
        next.emplace(version, s);
    }
    // Drops the entries of removed series, leaving only pointers to gauges that still exist.
    versions_ = std::move(next);
}

} // namespace service::detail
