// A full room in one process: 8 members on the in-memory service in the warehouse, each with its 3 bots (32
// characters), fighting headless. Reports simulated seconds per wall second, where the time goes (sampled), and
// the allocations of steady member frames.
#include "support/allocation_counter.h"
#include "support/character_world.h"
#include "support/multi_world.h"
#include "support/room_census.h"


#include "platform/assets.h"
#include "platform/object_pool.h"

#include <benchmark/benchmark.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t members = 8;
constexpr float dt = 1.0f / 60;

// --- a sampling profiler: SIGPROF every millisecond of CPU time records the call stack ---

constexpr int max_depth = 64;
constexpr std::size_t max_samples = 1 << 16;

struct Sample
{
    int depth = 0;
    std::array<void*, max_depth> frames{};
};

/// The samples are written by the signal handler only; the vector is sized before the timer starts.
struct Sampler
{
    std::vector<Sample> samples;
    volatile std::size_t used = 0;
    volatile bool on = false;
};
// The signal handler has no argument through which to reach its sampler.
Sampler* active_sampler = nullptr;

void on_prof(int)
{
    Sampler* s = active_sampler;
    if (!s || !s->on || s->used >= s->samples.size())
        return;
    Sample& out = s->samples[s->used];
    out.depth = backtrace(out.frames.data(), max_depth);
    s->used = s->used + 1;
}

void start_sampling(Sampler& s)
{
    s.samples.assign(max_samples, Sample{});
    s.used = 0;
    void* warm[4];
    (void)backtrace(warm, 4); // the first call loads the unwinder, which a signal handler must not do
    active_sampler = &s;
    struct sigaction sa{};
    sa.sa_handler = on_prof;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGPROF, &sa, nullptr);
    itimerval t{{0, 1000}, {0, 1000}};
    s.on = true;
    setitimer(ITIMER_PROF, &t, nullptr);
}

void stop_sampling(Sampler& s)
{
    itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    s.on = false;
    active_sampler = nullptr;
}

std::string symbol(void* addr)
{
    Dl_info info{};
    if (!dladdr(addr, &info))
        return {};
    // A library's local functions have no exported name: the library's file name still tells whose they are.
    if (!info.dli_sname)
        return info.dli_fname ? std::string("[") + info.dli_fname + "]" : std::string();
    int status = 0;
    char* d = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : info.dli_sname;
    std::free(d);
    return out;
}

enum Share
{
    navigation,
    physics,
    brains,
    events,
    other,
    share_count
};

/// The share of one sample: its innermost frame that belongs to one of the four, so a nav query made by a brain
/// counts as navigation and the rays of a shot event as physics.
Share classify(const Sample& s, std::vector<std::pair<void*, Share>>& cache)
{
    for (int i = 0; i < s.depth; ++i)
    {
        void* a = s.frames[std::size_t(i)];
        Share k = other;
        auto hit = std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == a; });
        if (hit != cache.end())
            k = hit->second;
        else
        {
            std::string n = symbol(a);
            auto has = [&](const char* p) { return n.find(p) != std::string::npos; };
            // Bullet's own names start with "bt"; "bt" anywhere would also take in words like "subtree".
            auto bullet = n.rfind("bt", 0) == 0 || has("::bt") || has(" bt") || has("libBullet");
            if (has("platform::NavMesh") || has("dtNav") || has("dtPath") || has("libDetour"))
                k = navigation;
            else if (has("platform::PhysicsWorld") || has("platform::CharacterMover") || bullet ||
                     has("platform::physics::") || has("World::physics_step") || has("World::fixed_steps"))
                k = physics;
            else if (has("game::bot::"))
                k = brains;
            else if (has("::on_event") || has("NetClient") || has("service::") || has("LoopbackNetwork") ||
                     has("net_view::"))
                k = events;
            cache.emplace_back(a, k);
        }
        if (k != other)
            return k;
    }
    return other;
}

// --- the room ---

struct Room
{
    test::MultiWorld mw;

    bool fill()
    {
        for (std::size_t i = 0; i < members; ++i)
        {
            mw.add();
            if (!mw.enter_and_spawn(i, "warehouse"))
                return false;
        }
        // The last member's wait for its bots.
        return mw.until([&] { return mw.menu(members - 1).my_bots.size() == 3; }, 8 * 60);
    }
};

void BM_Room(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto room = std::make_unique<Room>();
        if (!room->fill())
        {
            state.SkipWithError("the room did not fill");
            return;
        }
        int owned = 0;
        for (std::size_t i = 0; i < members; ++i)
            owned += int(room->mw.menu(i).my_bots.size());
        state.ResumeTiming();

        Sampler sampler;
        start_sampling(sampler);
        auto t0 = std::chrono::steady_clock::now();
        room->mw.frames(seconds * 60, dt);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        stop_sampling(sampler);

        state.PauseTiming();
        std::array<double, share_count> counts{};
        std::vector<std::pair<void*, Share>> cache;
        for (std::size_t i = 0; i < sampler.used; ++i)
            counts[std::size_t(classify(sampler.samples[i], cache))] += 1;
        double n = std::max<double>(1, double(sampler.used));

        // Allocations of steady member frames, a few more seconds, one member step at a time.
        const test::SteadyCount steady = test::measure_steady_frames(room->mw, 5 * 60, dt);
        int dead = 0, fewest = 1 << 30;
        for (std::size_t i = 0; i < members; ++i)
        {
            auto c = test::census(room->mw, i);
            dead += int(std::count_if(c.begin(), c.end(), [](const auto& e) { return e.second; }));
            fewest = std::min(fewest, int(c.size()));
        }

        state.counters["bots_owned"] = owned;
        state.counters["characters_fewest_member"] = fewest;
        state.counters["sim_s_per_wall_s"] = seconds / wall;
        state.counters["share_brains"] = counts[brains] / n;
        state.counters["share_physics"] = counts[physics] / n;
        state.counters["share_navigation"] = counts[navigation] / n;
        state.counters["share_events"] = counts[events] / n;
        state.counters["share_other"] = counts[other] / n;
        state.counters["samples"] = n;
        state.counters["steady_member_frames"] = double(steady.steady_frames);
        state.counters["steady_frames_allocating"] = double(steady.allocating_frames);
        state.counters["allocs_per_steady_frame"] =
            double(steady.allocations) / double(std::max(steady.steady_frames, 1L));
        state.counters["dead_at_end_all_members"] = dead;
        room.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Room)->Arg(5)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- one effect's whole life, side by side: a new instance each time, or a copy from the World's pool ---

constexpr std::array<const char*, 4> effect_templates = {"bullet_impact", "blood", "explosion", "rocket"};

/// Makes the effect, ends it, and runs the frame that takes it away (of a world with a floor and nothing else).
template <bool from_pool> void BM_EffectLife(benchmark::State& state)
{
    const char* name = effect_templates[std::size_t(state.range(0))];
    state.SetLabel(name);
    auto w = test::make_room_world();
    auto t = w->assets().load_template(name);
    if (!t.ok())
    {
        state.SkipWithError("no template");
        return;
    }
    platform::TemplateRef tmpl = t.value();
    long allocs = 0, lives = 0;
    for (auto _ : state)
    {
        long a0 = test::allocation_count();
        auto made = from_pool ? w->pool().instantiate(tmpl, {1, 1, 1}, platform::Quat::identity())
                              : w->instantiate(*tmpl, {1, 1, 1}, platform::Quat::identity());
        if (!made.ok())
        {
            state.SkipWithError("the effect was not made");
            return;
        }
        w->destroy(*made.value());
        w->step(dt);
        allocs += test::allocation_count() - a0;
        ++lives;
    }
    state.counters["allocs_per_life"] = double(allocs) / double(std::max(lives, 1L));
}
BENCHMARK(BM_EffectLife<false>)->DenseRange(0, int(effect_templates.size()) - 1)->Name("BM_EffectLife/instantiated");
BENCHMARK(BM_EffectLife<true>)->DenseRange(0, int(effect_templates.size()) - 1)->Name("BM_EffectLife/pooled");

} // namespace

BENCHMARK_MAIN();
