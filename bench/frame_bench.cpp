// The frame path of a World with many components against a bare virtual loop, template instantiation, and a
// steady frame of the practice level with the local player.
#include "combat/player_controller.h"
#include "core/main_menu.h"
#include "setup/game_world.h"
#include "support/allocation_counter.h"

#include "platform/engine.h"
#include "platform/assets.h"
#include "platform/registry.h"
#include "platform/input.h"
#include "platform/world.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

using namespace platform;

namespace
{

class Spinner : public Component
{
public:
    float angle = 0;
    void on_frame() override { angle += 0.5f * world().time().delta(); }
};

// The limit: the same virtual call and body on plain objects in a vector, each reaching its clock through its
// owner as a component does.
struct BareClock
{
    float delta = 1.0f / 60.0f;
};
struct BareOwner
{
    BareClock* clock;
};
struct BareBase
{
    virtual ~BareBase() = default;
    virtual void tick() = 0;
};
struct BareSpinner : BareBase
{
    explicit BareSpinner(BareOwner* o) : owner(o) {}
    BareOwner* owner;
    float angle = 0;
    void tick() override { angle += 0.5f * owner->clock->delta; }
};

void register_bench(Registry& r)
{
    register_engine_components(r);
    r.add<Spinner>("spinner");
}

std::unique_ptr<World> make_world(const std::string& assets = "")
{
    auto r = std::make_unique<Registry>();
    register_bench(*r);
    auto w = make_world(WorldDef{.assets_dir = assets}, std::move(r));
    w->log().set_level(LogLevel::error);
    return w;
}

void BM_Frame(benchmark::State& state)
{
    auto w = make_world();
    int n = int(state.range(0));
    // Ten components per object, as a character has.
    for (int i = 0; i < n / 10; ++i)
    {
        SceneObject& o = w->create_object("o");
        for (int k = 0; k < 10; ++k)
            o.add_component<Spinner>();
    }
    w->step(1.0f / 60.0f);
    long allocs = 0;
    long frames = 0;
    for (auto _ : state)
    {
        long before = test::allocation_count();
        w->input().begin_frame();
        w->step(1.0f / 60.0f);
        allocs += test::allocation_count() - before;
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(allocs) / double(std::max(frames, 1L));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1000)->Arg(10000);

void BM_BareVirtualLoop(benchmark::State& state)
{
    BareClock clock;
    BareOwner owner{&clock};
    std::vector<std::unique_ptr<BareBase>> objects;
    for (int i = 0; i < state.range(0); ++i)
        objects.push_back(std::make_unique<BareSpinner>(&owner));
    std::vector<BareBase*> list;
    for (auto& o : objects)
        list.push_back(o.get());
    for (auto _ : state)
    {
        for (BareBase* o : list)
        {
            benchmark::DoNotOptimize(o);
            o->tick();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareVirtualLoop)->Arg(1000)->Arg(10000);

// A 30-object template: a root with 29 children in two levels, each with a component.
std::string write_template()
{
    auto dir = std::filesystem::temp_directory_path() / "arena-frame-bench";
    std::filesystem::create_directories(dir / "templates");
    std::string children;
    for (int i = 0; i < 5; ++i)
    {
        std::string grand;
        for (int k = 0; k < 4; ++k)
            grand += std::string(k ? "," : "") + R"({"name": "leaf", "components": [{"type": "spinner"}]})";
        children += std::string(i ? "," : "") + R"({"name": "branch", "position": [1, 0, 0], "components": )" +
                    R"([{"type": "spinner"}], "children": [)" + grand + "]}";
    }
    // 1 root + 5 branches + 20 leaves = 26; four more plain children make 30.
    children += R"(, {"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "d"})";
    std::ofstream(dir / "templates" / "thirty.json")
        << R"({"name": "root", "components": [{"type": "spinner"}], "children": [)" << children << "]}";
    return dir.string();
}

void BM_Instantiate1000Of30(benchmark::State& state)
{
    std::string dir = write_template();
    auto w = make_world(dir);
    auto t = w->assets().load_template("thirty");
    if (!t.ok())
    {
        state.SkipWithError(t.error().text().c_str());
        return;
    }
    for (auto _ : state)
    {
        std::vector<SceneObject*> made;
        for (int i = 0; i < 1000; ++i)
            made.push_back(w->instantiate(*t.value(), {float(i), 0, 0}, {}).value());
        state.PauseTiming();
        for (SceneObject* o : made)
            w->destroy(*o);
        w->step(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Instantiate1000Of30)->Unit(benchmark::kMillisecond);

// The practice level as a player has it, headless: the local character walking in circles and shooting, with the
// whole interface. The figure that matters for a phone: steady frames per second and allocations per frame.
std::string repo_assets()
{
    const char* env = std::getenv("ARENA_ASSETS");
    return env && *env ? env : ARENA_BENCH_ASSETS;
}

game::player_controller* local_player(World& w)
{
    std::vector<game::player_controller*> all;
    w.find_components(all);
    for (game::player_controller* p : all)
        if (p->is_mine)
            return p;
    return nullptr;
}

void BM_PracticeLevelFrame(benchmark::State& state)
{
    auto w = game::make_game_world(WorldDef{.assets_dir = repo_assets()});
    w->log().set_level(LogLevel::error);
    if (Status s = w->load_scene_now("init"); !s.ok())
    {
        state.SkipWithError(s.error().text().c_str());
        return;
    }
    auto frame = [&](long n) {
        for (long i = 0; i < n; ++i)
        {
            w->input().begin_frame();
            w->step(1.0f / 60.0f);
        }
    };
    frame(120);
    auto* menu = w->find_component<game::main_menu>();
    if (!menu)
    {
        state.SkipWithError("no controller in the init scene");
        return;
    }
    menu->GoToTutorial();
    for (int i = 0; i < 60 * 20 && !local_player(*w); ++i)
        frame(1);
    if (!local_player(*w))
    {
        state.SkipWithError("the local player did not spawn");
        return;
    }
    // Walk (changing direction every second) with the trigger held, so that shots, impacts and sounds keep coming.
    const Key keys[] = {Key::w, Key::d, Key::s, Key::a};
    long n = 0;
    auto step = [&] {
        w->input().begin_frame();
        if (n == 0)
        {
            w->input().set_mouse_position({700, 380});
            w->input().press_mouse(MouseButton::left);
        }
        if (n % 60 == 0)
        {
            w->input().release_key(keys[(n / 60 + 3) % 4]);
            w->input().press_key(keys[(n / 60) % 4]);
        }
        w->step(1.0f / 60.0f);
        ++n;
    };
    // Settle: the first shots make their pools of effects.
    for (int i = 0; i < 600; ++i)
        step();
    long allocs = 0;
    long frames = 0;
    for (auto _ : state)
    {
        long before = test::allocation_count();
        step();
        allocs += test::allocation_count() - before;
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(allocs) / double(std::max(frames, 1L));
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PracticeLevelFrame)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
