// Relay capacity to saturation: the room service and a bare ENet relay, each in its own process, under the same
// load clients. The offered load rises step by step until p99 latency passes 5 ms or fewer deliveries arrive than
// were asked for; every step reports what arrived (never what was sent), its latency, and the relay's CPU per
// delivery over exactly the window in which the deliveries were counted. A step past the bounds is measured once
// more before the ramp ends, so that one window caught by another program's burst does not end it.
#include "relay_load_clients.h"
#include "relay_load_flood.h"
#include "relay_load_relays.h"

#include "service/socket_buffers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace relay_load
{

namespace
{

struct Options
{
    std::vector<std::size_t> point_rooms = {5, 25, 100}; // layouts measured at the base rate
    Layout ramp = {100, 8};
    std::size_t per_room = 8;
    double base_rate = 10;   // sends per member per second: the game's stream rate
    double ramp_factor = 1.5;
    std::size_t max_steps = 14;
    double window_s = 2;
    std::size_t point_windows = 3; // windows measured at the base rate; their medians are reported
    std::size_t rounds = 1;        // each relay's process started this many times for the base-rate layouts
    double warmup_s = 0.5;
    std::size_t threads = 0; // 0: half the machine's cores, 2 to 8
    std::size_t socket_buffer = 4 << 20;
    double p99_limit_ms = 5;
    double delivered_floor = 0.99; // share of the asked-for deliveries that must arrive
    std::vector<RelayKind> relays = {RelayKind::service, RelayKind::bare};
    bool smoke = false;
    bool connect_flood = false; // forged connects arrive all the while (a thread of this process sends them)
    std::string directory;      // the service registers its rooms in this Redis, as one process of a fleet
    std::string metrics;        // the service serves its metrics here and times its relays
};

struct Step
{
    RelayKind kind;
    Layout layout;
    double rate = 0;
    double offered_per_s = 0;
    double delivered_per_s = 0;
    double delivered_share = 0;
    double p50_us = 0;
    double p99_us = 0;
    double cpu_ns_per_delivery = 0;
    double relay_cores = 0;
    double busiest_client_thread = 0;
    std::uint64_t kernel_drops = 0;

    [[nodiscard]] bool within(const Options& o) const
    {
        return p99_us <= o.p99_limit_ms * 1000 && delivered_share >= o.delivered_floor;
    }
    [[nodiscard]] double per_core() const { return cpu_ns_per_delivery > 0 ? 1e9 / cpu_ns_per_delivery : 0; }
};

void print_step(const Step& s)
{
    std::printf("%-7s %3zux%-2zu %6.0f/s  offered %9.0f/s  delivered %9.0f/s (%6.2f%%)  p50 %7.0f us  p99 %8.0f us"
                "  cpu %6.0f ns/delivery (%.2f cores, %8.0f deliveries/s per core)  kernel drops %llu  busiest "
                "client thread %3.0f%%\n",
                relay_name(s.kind), s.layout.rooms, s.layout.per_room, s.rate, s.offered_per_s, s.delivered_per_s,
                s.delivered_share * 100, s.p50_us, s.p99_us, s.cpu_ns_per_delivery, s.relay_cores, s.per_core(),
                static_cast<unsigned long long>(s.kernel_drops), s.busiest_client_thread * 100);
    std::fflush(stdout);
}

Step measure_step(LoadClients& clients, const RelayProcess& relay, RelayKind kind, const Layout& layout,
                  double rate, const Options& o)
{
    clients.set_rate(rate);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup_s));
    std::uint64_t drops0 = service::kernel_drops(relay.port()).value_or(0);
    double cpu = 0;
    double seconds = 0;
    WindowTally t = clients.measure(o.window_s, relay, cpu, seconds);
    std::uint64_t drops1 = service::kernel_drops(relay.port()).value_or(0);

    Step s{kind, layout, rate};
    std::sort(t.latencies_ns.begin(), t.latencies_ns.end());
    auto pct = [&](double p) {
        return t.latencies_ns.empty() ? 0.0
                                      : double(t.latencies_ns[std::size_t(p * double(t.latencies_ns.size() - 1))]) / 1e3;
    };
    const auto delivered = double(t.latencies_ns.size());
    s.offered_per_s = double(t.offered) / seconds;
    s.delivered_per_s = delivered / seconds;
    s.delivered_share = t.offered ? delivered / double(t.offered) : 0;
    s.p50_us = pct(0.50);
    s.p99_us = pct(0.99);
    s.cpu_ns_per_delivery = delivered > 0 ? cpu * 1e9 / delivered : 0;
    s.relay_cores = cpu / seconds;
    s.busiest_client_thread = t.busiest_thread_cpu;
    s.kernel_drops = drops1 - drops0;
    return s;
}

/// The base rate is where the two relays are compared: one window's CPU per delivery swings with how the wake-ups
/// happened to batch the datagrams, so several windows are measured and their medians kept.
Step median_step(LoadClients& clients, const RelayProcess& relay, RelayKind kind, const Layout& layout, double rate,
                 const Options& o)
{
    std::vector<Step> windows;
    for (std::size_t i = 0; i < o.point_windows; ++i)
        windows.push_back(measure_step(clients, relay, kind, layout, rate, o));
    auto median = [&](double Step::*field) {
        std::vector<double> v;
        for (const Step& w : windows)
            v.push_back(w.*field);
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    Step s = windows.front();
    s.offered_per_s = median(&Step::offered_per_s);
    s.delivered_per_s = median(&Step::delivered_per_s);
    s.delivered_share = median(&Step::delivered_share);
    s.p50_us = median(&Step::p50_us);
    s.p99_us = median(&Step::p99_us);
    s.cpu_ns_per_delivery = median(&Step::cpu_ns_per_delivery);
    s.relay_cores = median(&Step::relay_cores);
    s.busiest_client_thread = median(&Step::busiest_client_thread);
    for (const Step& w : windows)
        s.kernel_drops = std::max(s.kernel_drops, w.kernel_drops);
    return s;
}

/// One relay process and one set of clients for a layout: the base rate, then (for the ramp) higher rates until
/// a step falls outside the bounds. An empty result means the relay or the joins failed.
std::vector<Step> run_layout(RelayKind kind, const Layout& layout, bool ramp, const Options& o)
{
    RelayProcess relay({kind, layout.members(), o.socket_buffer, o.directory, o.metrics});
    if (!relay.error().empty())
    {
        std::fprintf(stderr, "relay_load: %s relay: %s\n", relay_name(kind), relay.error().c_str());
        return {};
    }
    std::uint64_t drops0 = service::kernel_drops(relay.port()).value_or(0);
    auto t0 = std::chrono::steady_clock::now();
    LoadClients clients(kind, layout, relay.port(), o.threads, o.socket_buffer);
    if (!clients.wait_joined(60))
    {
        std::fprintf(stderr, "relay_load: %s relay: not every member of %zu x %zu joined within 60 s\n",
                     relay_name(kind), layout.rooms, layout.per_room);
        return {};
    }
    double join_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-7s %3zux%-2zu joined at once in %.0f ms, kernel drops on the relay's socket %llu\n",
                relay_name(kind), layout.rooms, layout.per_room, join_ms,
                static_cast<unsigned long long>(service::kernel_drops(relay.port()).value_or(0) - drops0));
    std::optional<ConnectFlood> flood;
    auto flood_start = std::chrono::steady_clock::now();
    if (o.connect_flood)
        flood.emplace(relay.port());
    std::vector<Step> steps;
    double rate = o.base_rate;
    for (std::size_t i = 0; i < (ramp ? o.max_steps : 1); ++i)
    {
        steps.push_back(i == 0 ? median_step(clients, relay, kind, layout, rate, o)
                               : measure_step(clients, relay, kind, layout, rate, o));
        print_step(steps.back());
        if (!steps.back().within(o) && ramp)
        {
            // Once more: on a shared machine one window can catch someone else's burst. Saturation holds.
            steps.back() = measure_step(clients, relay, kind, layout, rate, o);
            std::printf("  again: ");
            print_step(steps.back());
        }
        if (!steps.back().within(o))
            break;
        rate = std::round(rate * o.ramp_factor);
    }
    if (flood)
        std::printf("%-7s %3zux%-2zu under %.0f forged connects/s\n", relay_name(kind), layout.rooms, layout.per_room,
                    double(flood->sent()) /
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_start).count());
    return steps;
}

std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        std::string_view a = argv[i];
        auto value = [&]() -> std::optional<double> {
            if (i + 1 >= argc)
                return std::nullopt;
            char* end = nullptr;
            double v = std::strtod(argv[++i], &end);
            return end && *end == 0 && v >= 0 ? std::optional(v) : std::nullopt;
        };
        std::optional<double> v;
        if (a == "--smoke")
            o.smoke = true;
        else if (a == "--service-only")
            o.relays = {RelayKind::service};
        else if (a == "--bare-only")
            o.relays = {RelayKind::bare};
        else if (a == "--no-points")
            o.point_rooms.clear();
        else if (a == "--connect-flood")
            o.connect_flood = true;
        else if ((a == "--directory" || a == "--metrics") && i + 1 < argc)
            (a == "--directory" ? o.directory : o.metrics) = argv[++i];
        else if ((a == "--rooms" || a == "--per-room" || a == "--window" || a == "--warmup" || a == "--threads" ||
                  a == "--steps" || a == "--factor" || a == "--rate" || a == "--socket-buffer" ||
                  a == "--p99-limit-ms" || a == "--point-windows" || a == "--rounds") &&
                 (v = value()))
        {
            if (a == "--rooms")
                o.ramp.rooms = std::size_t(*v);
            else if (a == "--per-room")
                o.ramp.per_room = o.per_room = std::size_t(*v);
            else if (a == "--window")
                o.window_s = *v;
            else if (a == "--warmup")
                o.warmup_s = *v;
            else if (a == "--threads")
                o.threads = std::size_t(*v);
            else if (a == "--steps")
                o.max_steps = std::size_t(*v);
            else if (a == "--factor")
                o.ramp_factor = *v;
            else if (a == "--rate")
                o.base_rate = *v;
            else if (a == "--p99-limit-ms")
                o.p99_limit_ms = *v;
            else if (a == "--point-windows")
                o.point_windows = std::max<std::size_t>(1, std::size_t(*v));
            else if (a == "--rounds")
                o.rounds = std::max<std::size_t>(1, std::size_t(*v));
            else
                o.socket_buffer = std::size_t(*v);
        }
        else
        {
            std::fprintf(stderr,
                         "usage: relay_load [--rooms N] [--per-room N] [--rate SENDS_PER_S] [--factor F] [--steps N]\n"
                         "                  [--window S] [--warmup S] [--threads N] [--socket-buffer BYTES] [--p99-limit-ms MS]\n"
                         "                  [--service-only | --bare-only] [--no-points] [--connect-flood] [--smoke]\n"
                         "                  [--point-windows N] [--rounds N] [--directory redis://HOST:PORT]\n"
                         "                  [--metrics ADDRESS:PORT]\n"
                         "bad or unknown argument: %s\n",
                         argv[i]);
            return std::nullopt;
        }
    }
    if (o.smoke)
    {
        // Proves the whole path (fork, join, ramp, CPU window) in a second or two; its figures mean nothing.
        o.point_rooms = {};
        o.ramp = {2, 4};
        o.per_room = 4;
        o.max_steps = 2;
        o.point_windows = 1;
        o.window_s = 0.3;
        o.warmup_s = 0.2;
    }
    if (o.threads == 0)
        o.threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
    if (o.ramp.rooms == 0 || o.ramp.per_room < 2 || o.ramp_factor <= 1 || o.window_s <= 0 || o.base_rate <= 0)
    {
        std::fprintf(stderr, "relay_load: rooms >= 1, per-room >= 2, factor > 1, window > 0 and rate > 0\n");
        return std::nullopt;
    }
    return o;
}

const Step* last_within(const std::vector<Step>& steps, const Options& o)
{
    const Step* last = nullptr;
    for (const Step& s : steps)
        if (s.within(o))
            last = &s;
    return last;
}

} // namespace

int main(int argc, char** argv)
{
    auto options = parse(argc, argv);
    if (!options)
        return 2;
    const Options& o = *options;
    std::printf("each member sends N times a second one custom event to its whole room (reliable) and one stream "
                "write to the others (unreliable); %zu client threads; window %.1f s; bounds p99 <= %.1f ms and "
                ">= %.0f%% of the asked-for deliveries\n",
                o.threads, o.window_s, o.p99_limit_ms, o.delivered_floor * 100);

    // Layouts at the base rate, then the ramp; the ramp's first step is its layout's point. Further rounds start
    // fresh processes, the relays taken in the other order: one process's CPU per delivery can differ from the
    // next one's by a third (how its wake-ups batch the datagrams settles early and stays), so the comparison
    // is made between medians over rounds.
    std::vector<std::vector<Step>> points(o.relays.size());
    std::vector<std::vector<Step>> ramps(o.relays.size());
    bool failed = false;
    auto run_points = [&](const std::vector<std::size_t>& layouts_rooms, bool reversed) {
        for (std::size_t rooms : layouts_rooms)
            for (std::size_t k = 0; k < o.relays.size(); ++k)
            {
                std::size_t r = reversed ? o.relays.size() - 1 - k : k;
                auto steps = run_layout(o.relays[r], Layout{rooms, o.per_room}, false, o);
                failed |= steps.empty();
                points[r].insert(points[r].end(), steps.begin(), steps.end());
            }
    };
    std::vector<std::size_t> others;
    for (std::size_t rooms : o.point_rooms)
        if (rooms != o.ramp.rooms || o.per_room != o.ramp.per_room)
            others.push_back(rooms);
    run_points(others, false);
    for (std::size_t r = 0; r < o.relays.size(); ++r)
    {
        ramps[r] = run_layout(o.relays[r], o.ramp, true, o);
        failed |= ramps[r].empty();
        if (!ramps[r].empty())
            points[r].push_back(ramps[r].front());
    }
    if (o.ramp.per_room == o.per_room)
        others.push_back(o.ramp.rooms);
    for (std::size_t round = 1; round < o.rounds && !failed; ++round)
        run_points(others, round % 2 == 1);
    if (failed)
        return 1;

    std::printf("\nsaturation at %zu x %zu (the last step within the bounds; the next one passed them):\n",
                o.ramp.rooms, o.ramp.per_room);
    std::vector<double> per_core(o.relays.size(), 0);
    for (std::size_t r = 0; r < o.relays.size(); ++r)
    {
        const Step* s = last_within(ramps[r], o);
        const Step& past = ramps[r].back();
        if (!s)
        {
            std::printf("  %-7s no step within the bounds\n", relay_name(o.relays[r]));
            continue;
        }
        per_core[r] = s->per_core();
        char next[128] = "the ramp ended before the bounds were passed";
        if (&past != s)
            std::snprintf(next, sizeof next, "next step %.0f/s: p99 %.0f us, %.1f%% delivered", past.rate,
                          past.p99_us, past.delivered_share * 100);
        std::printf("  %-7s %.0f sends/s per member: %.0f deliveries/s on %.2f cores = %.0f deliveries/s per core; "
                    "%s\n",
                    relay_name(o.relays[r]), s->rate, s->delivered_per_s, s->relay_cores, s->per_core(), next);
        if (past.busiest_client_thread > 0.9)
            std::printf("          the load clients were the limit (busiest thread %.0f%%): give more --threads\n",
                        past.busiest_client_thread * 100);
    }
    if (o.relays.size() == 2)
    {
        if (per_core[1] > 0)
            std::printf("  service / bare deliveries per core at saturation: %.2f\n", per_core[0] / per_core[1]);
        std::printf("\nat the base rate, service / bare (medians over %zu round%s):\n", o.rounds,
                    o.rounds == 1 ? "" : "s");
        std::vector<std::pair<std::size_t, std::size_t>> layouts;
        for (const Step& a : points[0])
            if (std::find(layouts.begin(), layouts.end(), std::pair{a.layout.rooms, a.layout.per_room}) ==
                layouts.end())
                layouts.emplace_back(a.layout.rooms, a.layout.per_room);
        std::sort(layouts.begin(), layouts.end());
        auto median_of = [&](const std::vector<Step>& steps, std::pair<std::size_t, std::size_t> l,
                             double Step::*field) {
            std::vector<double> v;
            for (const Step& s : steps)
                if (s.layout.rooms == l.first && s.layout.per_room == l.second)
                    v.push_back(s.*field);
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        for (auto l : layouts)
        {
            double cpu_a = median_of(points[0], l, &Step::cpu_ns_per_delivery);
            double cpu_b = median_of(points[1], l, &Step::cpu_ns_per_delivery);
            double p99_a = median_of(points[0], l, &Step::p99_us);
            double p99_b = median_of(points[1], l, &Step::p99_us);
            std::printf("  %3zu x %zu: cpu per delivery %.2f (%.0f / %.0f ns), p99 %.2f (%.0f / %.0f us)\n", l.first,
                        l.second, cpu_a / cpu_b, cpu_a, cpu_b, p99_a / p99_b, p99_a, p99_b);
        }
    }
    if (o.smoke)
        for (const auto& steps : ramps)
            for (const Step& s : steps)
                if (s.delivered_per_s <= 0 || s.cpu_ns_per_delivery <= 0)
                {
                    std::fprintf(stderr, "relay_load: a step measured no delivery or no relay CPU\n");
                    return 1;
                }
    return 0;
}

} // namespace relay_load

int main(int argc, char** argv)
{
    return relay_load::main(argc, argv);
}
