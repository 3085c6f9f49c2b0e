// The frame path of a World with many components against a bare virtual loop, template instantiation, and a
// steady frame of the practice level with the local player.
#include "combat/player_controller.h"
#include "core/main_menu.h"
#include "net/net_view.h"
#include "setup/game_world.h"
#include "service/loopback.h"
#include "support/allocation_counter.h"
#include "support/practice_level.h"

#include "platform/engine.h"
#include "platform/assets.h"
#include "platform/registry.h"
#include "platform/input.h"
#include "platform/host/service_link.h"
#include "platform/world.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>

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
    for (int i = 0; i < 60 * 20 && !test::local_player(*w); ++i)
        frame(1);
    if (!test::local_player(*w))
    {
        state.SkipWithError("the local player did not spawn");
        return;
    }
    // Walk (changing direction every second) with the trigger held, so that shots, impacts and sounds keep coming.
    long n = 0;
    auto step = [&] {
        w->input().begin_frame();
        if (n == 0)
        {
            w->input().set_mouse_position({700, 380});
            w->input().press_mouse(MouseButton::left);
        }
        test::walk_square_keys(w->input(), n);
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

// A member in a match with a hostile one on the in-memory service: the hostile member sends `state.range(0)` events
// a second, shaped as the game sends them (shots of its bazooka, hits and heals at the ends of int, malformed hits,
// repeated records). The figure is the victim's own frame (its delivery, physics, components), headless.
struct Match
{
    base::Log service_log;
    std::unique_ptr<service::LoopbackNetwork> network;
    std::vector<std::unique_ptr<World>> members;

    explicit Match(service::ServiceDef def)
    {
        service_log.set_level(LogLevel::error);
        network = std::make_unique<service::LoopbackNetwork>(def, service_log);
    }
    void frame()
    {
        for (auto& w : members)
        {
            w->input().begin_frame();
            w->step(1.0f / 60.0f);
        }
        network->advance(1.0 / 60);
        network->pump();
    }
    template <typename F> bool until(F&& done, int frames = 1200)
    {
        for (int i = 0; i < frames && !done(); ++i)
            frame();
        return done();
    }
    bool enter(const std::string& level)
    {
        auto w = game::make_game_world(WorldDef{.assets_dir = repo_assets(), .seed = members.size() + 1});
        w->log().set_level(LogLevel::error);
        w->net().set_link(make_loopback_link(*network, w->log(), "member"));
        if (!w->load_scene_now("init").ok())
            return false;
        World& me = *w;
        members.push_back(std::move(w));
        auto* menu = me.find_component<game::main_menu>();
        if (!menu || !until([&] { return me.scene_name() == "lobby" && menu->task_count() == 0; }))
            return false;
        menu->ConnectToService();
        if (!until([&] { return me.net().in_lobby() && menu->rooms_scrool->child_count() == menu->rooms.size(); }))
            return false;
        for (const auto& r : menu->rooms)
            if (r->name == level)
            {
                r->bots_count = 0;
                menu->LoadLevelFromRoom(r);
            }
        return until([&] { return me.scene_name() == level && me.net().in_room() && menu->my_player->obj; });
    }
};

void BM_MemberFrameUnderHostileEvents(benchmark::State& state)
{
    service::ServiceDef def;
    // The service's own limit is 2,000 messages a second from one peer; this one lets the stream ride on top.
    def.max_messages_per_second = 4000;
    Match m(def);
    if (!m.enter("warehouse") || !m.enter("warehouse"))
    {
        state.SkipWithError("the members did not get into the match");
        return;
    }
    World& victim = *m.members[0];
    World& liar = *m.members[1];
    const int me = victim.net().local_member(), them = liar.net().local_member();
    auto* liar_menu = liar.find_component<game::main_menu>();
    if (!m.until([&] {
            std::vector<game::net_view*> views;
            victim.find_components(views);
            return views.size() == 2;
        }))
    {
        state.SkipWithError("the copies did not arrive");
        return;
    }
    const long per_second = state.range(0);
    const EventOptions to_all{.receivers = Receivers::all, .reliable = true, .cache = false};
    NetClient& net = liar.net();
    long frame = 0, sent = 0;
    auto hostile_frame = [&] {
        long due = per_second * (frame + 1) / 60;
        for (; sent < due; ++sent)
        {
            switch (sent % 8)
            {
            case 0: net.raise_event(12, Value(Value::ObjectArray{Value(3), Value(them)}), to_all); break;
            case 1:
            case 2: net.raise_event(13, Value(them), to_all); break;
            case 3:
                net.raise_event(10, Value(Value::ObjectArray{Value(std::numeric_limits<int>::max()), Value(me),
                                                             Value(them), Value(0.0f), Value(0.0f), Value(1.0f)}),
                                to_all);
                break;
            case 4:
                net.raise_event(11, Value(Value::ObjectArray{Value(std::numeric_limits<int>::max()), Value(them)}),
                                to_all);
                break;
            case 5: net.raise_event(10, Value(Value::ObjectArray{Value(1), Value(me)}), to_all); break;
            case 6: liar_menu->SendMyPlayerDataToConnectedPlayer(liar_menu->my_player, -1, true); break;
            default: net.raise_event(13, Value("not a number"), to_all); break;
            }
        }
        ++frame;
    };
    // The liar's own frame and the service's delivery are outside the figure; only the victim's frame counts.
    for (auto _ : state)
    {
        hostile_frame();
        liar.input().begin_frame();
        liar.step(1.0f / 60.0f);
        m.network->advance(1.0 / 60);
        m.network->pump();
        auto start = std::chrono::steady_clock::now();
        victim.input().begin_frame();
        victim.step(1.0f / 60.0f);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (!liar.net().in_room())
        state.SkipWithError("the hostile member was cut off by the service");
    state.counters["events_per_second"] = double(per_second);
}
BENCHMARK(BM_MemberFrameUnderHostileEvents)->Arg(0)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
