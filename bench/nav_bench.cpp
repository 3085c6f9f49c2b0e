// Navigation speed: building a level's mesh and the queries bots make on it every few frames.
#include "platform/nav.h"

#include <benchmark/benchmark.h>

using namespace platform;

namespace
{

// A square level `side` metres across with crates every 7 x 11 m (40 on a 60 m level, 104 on 100 m): one in five
// low enough to step on, the rest to go round.
NavBuildInput arena_level(float side)
{
    NavBuildInput in;
    in.add_box({0, -0.5f, 0}, {side / 2, 0.5f, side / 2});
    // Both divisions truncate: a 60 m side gives 8 columns and 5 rows, 100 m gives 13 and 8.
    const int columns = static_cast<int>(side / 7.5f);
    const int rows = static_cast<int>(side / 12.0f);
    for (int i = 0; i < columns * rows; ++i)
    {
        int col = i % columns;
        int row = i / columns;
        // The grid is centred on the origin: 8 columns run from -24.5 to 24.5. The modulo terms
        // then shift crates by up to 1.6 m in x and 2.4 m in z, the same way on each run.
        float cx = -float(columns - 1) * 3.5f + float(col) * 7.0f + float(i % 3) * 0.8f;
        float cz = -float(rows - 1) * 5.5f + float(row) * 11.0f + float(i % 5) * 0.6f;
        float height = i % 5 == 0 ? 0.3f : 1.2f + float(i % 3) * 0.5f;
        in.add_box({cx, height / 2, cz}, {0.8f + float(i % 4) * 0.4f, height / 2, 0.6f + float(i % 3) * 0.5f},
                   Quat::angle_axis(float(i % 7) * 0.2f, Vec3::up()));
    }
    return in;
}

Log quiet_log()
{
    Log log;
    log.set_sink([](LogLevel, std::string_view, std::string_view) {});
    return log;
}

NavMesh built_level(float side)
{
    Log log = quiet_log();
    auto nav = NavMesh::build(arena_level(side), log);
    // A failed build becomes a default-constructed mesh and its error text is dropped, so callers
    // can judge only by what their queries return.
    return nav.ok() ? std::move(nav.value()) : NavMesh{};
}

void BM_NavBuild(benchmark::State& state)
{
    const auto side = static_cast<float>(state.range(0));
    // Made once, outside the loop, so the timing covers the mesh build and not the level's layout.
    NavBuildInput in = arena_level(side);
    Log log = quiet_log();
    int polygons = 0;
    for (auto _ : state)
    {
        auto nav = NavMesh::build(in, log);
        if (!nav.ok())
        {
            // SkipWithError does not leave the loop by itself, hence the return.
            state.SkipWithError(nav.error().text().c_str());
            return;
        }
        polygons = nav.value().polygon_count();
        benchmark::DoNotOptimize(polygons);
    }
    // The first box is the floor, so 41 boxes count as 40 crates.
    state.counters["crates"] = static_cast<double>(in.solid_boxes.size() - 1);
    state.counters["polygons"] = polygons;
}
BENCHMARK(BM_NavBuild)->Arg(60)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_NavFindPathCornerToCorner(benchmark::State& state)
{
    const auto side = static_cast<float>(state.range(0));
    NavMesh nav = built_level(side);
    const float c = side / 2 - 1;
    std::size_t corners = 0;
    for (auto _ : state)
    {
        NavPath path = nav.find_path({-c, 0, -c}, {c, 0, c});
        corners = path.corners.size();
        benchmark::DoNotOptimize(path);
    }
    // Checked after the loop, on the last path found, to keep the test out of the timing.
    if (corners == 0)
        state.SkipWithError("no path across the level");
    state.counters["corners"] = static_cast<double>(corners);
}
BENCHMARK(BM_NavFindPathCornerToCorner)->Arg(60)->Arg(100)->Unit(benchmark::kMicrosecond);

// A goal on a tall crate's top: an island of its own, rejected before any search.
void BM_NavFindPathToUnreachableGoal(benchmark::State& state)
{
    // The side must stay 60: crate_top holds only for 8 columns. Crate 11 is column 3, row 1, so x
    // = -24.5 + 21 + 1.6 = -1.9 and z = -22 + 11 + 0.6 = -10.4.
    NavMesh nav = built_level(60);
    // Crate 11: the largest kind (4 x 3.2 m), 2.2 m tall.
    const Vec3 crate_top{-1.9f, 2.2f, -10.4f};
    // Skipping before the loop means no iteration runs.
    if (!nav.nearest_point(crate_top, 0.5f))
        state.SkipWithError("the crate top is not on the mesh");
    for (auto _ : state)
    {
        NavPath path = nav.find_path({-29, 0, -29}, crate_top);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_NavFindPathToUnreachableGoal)->Unit(benchmark::kMicrosecond);

void BM_NavNearestPoint(benchmark::State& state)
{
    NavMesh nav = built_level(60);
    float x = -25;
    for (auto _ : state)
    {
        auto p = nav.nearest_point({x, 1.0f, 3.0f}, 2.0f);
        benchmark::DoNotOptimize(p);
        // Sweeps the query along x in 0.37 m steps, about 137 points before it starts again, so
        // the result is not that of a single spot.
        x = x > 25 ? -25 : x + 0.37f;
    }
}
BENCHMARK(BM_NavNearestPoint)->Unit(benchmark::kMicrosecond);

void BM_NavRandomReachablePoint(benchmark::State& state)
{
    NavMesh nav = built_level(60);
    std::uint64_t seed = 0;
    for (auto _ : state)
    {
        // A new seed for each call, starting from 1, so every run draws the same sequence.
        auto p = nav.random_reachable_point({0, 0, 0}, ++seed);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_NavRandomReachablePoint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
