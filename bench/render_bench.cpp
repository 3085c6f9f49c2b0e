// A full frame of the practice level (32 characters, 200 particles, 32 overhead labels, the match HUD with both
// sticks held) against a frame that only clears the screen, with draw calls, allocations and the time our own code
// takes per frame; and whole game frames (the labels following their characters, the sticks following their
// fingers) with and without the labels, to show that labels add no draw call and a steady frame no allocation; and
// the same frames in a fight, with ray streaks, the red flash and the hit marker on screen.
// Needs a display (Xvfb will do); without one it says so and skips.
#include "combat/player_controller.h"
#include "combat/shot_tracers.h"
#include "hud/hit_feedback.h"
#include "hud/player_info.h"
#include "input/joy.h"
#include "platform/host/present.h"
#include "platform/input.h"
#include "platform/render_components.h"
#include "platform/host/renderer.h"
#include "platform/ui.h"
#include "platform/host/window.h"
#include "platform/world.h"
#include "setup/game_world.h"

#include <atomic>
#include "support/allocation_counter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>


using namespace platform;

namespace
{

constexpr int characters = 32;
constexpr int particles_wanted = 200;

// The window, renderer and a World in the practice level with everything a busy match shows.
struct Stage
{
    // The window and renderer keep a reference to it.
    Log log;
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<World> world;
    ScenePresenter presenter;
    RenderFrame frame;
    RenderFrame clear_frame;
    std::vector<std::string> names;
    bool from_template = false;
    int labels_from_template = 0;
};

Stage* g_stage = nullptr;

std::string assets_dir()
{
    const char* env = std::getenv("ARENA_ASSETS");
    return env && *env ? env : ARENA_BENCH_ASSETS;
}

SceneObject& ui_object(World& w, const char* name, SceneObject& parent, Vec2 anchor, Vec2 position, Vec2 size)
{
    SceneObject& o = w.create_object(name, &parent);
    auto& r = o.add_component<UiRect>();
    r.anchor_min = r.anchor_max = anchor;
    r.anchored_position = position;
    r.size_delta = size;
    return o;
}

// A character of the same parts as the game's, for when the template cannot be made outside a match.
void mannequin(World& w, SceneObject& root)
{
    struct Part
    {
        const char* name;
        MeshKind mesh;
        Vec3 at, size;
        Color color;
    };
    const Part parts[] = {
        {"hips", MeshKind::box, {0, 0.9f, 0}, {0.36f, 0.22f, 0.24f}, {0.2f, 0.22f, 0.28f, 1}},
        {"spine", MeshKind::box, {0, 1.25f, 0}, {0.42f, 0.5f, 0.26f}, {0.22f, 0.42f, 0.75f, 1}},
        {"head", MeshKind::sphere, {0, 1.6f, 0}, {0.27f, 0.28f, 0.27f}, {0.93f, 0.76f, 0.62f, 1}},
        {"arm_l", MeshKind::capsule, {-0.26f, 1.21f, 0}, {0.12f, 0.27f, 0.12f}, {0.22f, 0.42f, 0.75f, 1}},
        {"arm_r", MeshKind::capsule, {0.26f, 1.21f, 0}, {0.12f, 0.27f, 0.12f}, {0.22f, 0.42f, 0.75f, 1}},
        {"leg_l", MeshKind::capsule, {-0.1f, 0.43f, 0}, {0.16f, 0.42f, 0.16f}, {0.2f, 0.22f, 0.28f, 1}},
        {"leg_r", MeshKind::capsule, {0.1f, 0.43f, 0}, {0.16f, 0.42f, 0.16f}, {0.2f, 0.22f, 0.28f, 1}},
        {"gun", MeshKind::box, {0.26f, 0.95f, 0.2f}, {0.07f, 0.12f, 0.4f}, {0.25f, 0.25f, 0.28f, 1}},
    };
    for (const Part& p : parts)
    {
        SceneObject& o = w.create_object(p.name, &root);
        o.set_local_position(p.at);
        auto& m = o.add_component<MeshRenderer>();
        m.mesh = p.mesh;
        m.size = p.size;
        m.color = p.color;
    }
}

std::unique_ptr<Stage> make_stage(std::string& why_not)
{
    auto s = std::make_unique<Stage>();
    s->log.set_level(LogLevel::warning);
    auto window = Window::open({.title = "render bench", .width = 1280, .height = 720, .vsync = false}, s->log);
    if (!window.ok())
    {
        why_not = window.error().text();
        return nullptr;
    }
    s->window = std::move(window.value());
    auto renderer = Renderer::create(*s->window, {}, s->log);
    if (!renderer.ok())
    {
        why_not = renderer.error().text();
        return nullptr;
    }
    s->renderer = std::move(renderer.value());

    WorldDef def;
    def.assets_dir = assets_dir();
    s->world = game::make_game_world(def);
    World& w = *s->world;
    w.log().set_level(LogLevel::error);
    w.ui().set_screen_size(s->window->width(), s->window->height());
    if (Status st = w.load_scene_now("init"); !st.ok())
    {
        why_not = st.error().text();
        return nullptr;
    }
    // The controller would fade on into the menu: stop it and go straight to the practice level with the HUD up.
    SceneObject* controller = w.find("main_menu");
    for (const auto& c : controller->components())
        c->stop_all_tasks();
    if (Status st = w.load_scene_now("tutorial"); !st.ok())
    {
        why_not = st.error().text();
        return nullptr;
    }
    for (const char* path : {"main_menu/game_window", "main_menu/game_window/game_controls", "main_menu/money"})
        w.find(path)->set_active(true);
    for (const char* path : {"main_menu/lobby", "main_menu/wait_respawn", "main_menu/rooms_list"})
        w.find(path)->set_active(false);
    if (auto* splash = w.find("main_menu/loading")->get_component<UiImage>())
        splash->color.a = 0;

    // Characters on a grid over the level, from the game's template when it can be made here.
    SceneObject& crowd = w.create_object("crowd");
    for (int i = 0; i < characters; ++i)
    {
        Vec3 at{float(i % 8) * 3.0f - 10.5f, 0, float(i / 8) * 3.5f - 6};
        Quat facing = Quat::euler(0, float(i * 37 % 360), 0);
        auto made = w.instantiate("players_prefab", at, facing, &crowd);
        if (made.ok())
        {
            s->from_template = true;
            continue;
        }
        SceneObject& root = w.create_object("mannequin", &crowd);
        root.set_local_position(at);
        root.set_local_rotation(facing);
        mannequin(w, root);
    }
    // Four smoking emitters keep about 200 particles alive.
    for (int i = 0; i < 4; ++i)
    {
        SceneObject& o = w.create_object("smoke", &crowd);
        o.set_local_position({float(i) * 6 - 9, 0.5f, 8});
        o.set_local_rotation(Quat::euler(-90, 0, 0));
        auto& e = o.add_component<ParticleEmitter>();
        e.burst = 0;
        // Each particle lives 0.7 to 1 of the lifetime, 0.85 on average.
        e.rate = float(particles_wanted) / 4 / (0.5f * 0.85f);
        e.lifetime = 0.5f;
        e.spread = 25;
        e.speed = 2;
        e.additive = false;
        e.color = {0.5f, 0.5f, 0.5f, 0.6f};
        e.end_color = {0.4f, 0.4f, 0.4f, 0};
    }
    // Overhead labels: the game's own template over each character when the characters are the game's, else a
    // name with an outline and two bars each, as the match shows them.
    SceneObject* infos = w.find("main_menu/game_window/infos");
    std::vector<game::player_controller*> bodies;
    crowd.get_components_in_children(bodies);
    for (int i = 0; i < characters; ++i)
    {
        s->names.push_back("Player " + std::to_string(i + 1));
        if (std::size_t(i) < bodies.size())
        {
            auto made = w.instantiate("player_info", {}, Quat::identity(), infos);
            if (made.ok())
                if (auto* label = made.value()->get_component<game::player_info>())
                {
                    bodies[std::size_t(i)]->health = 3 + i % 8;
                    label->Init(*bodies[std::size_t(i)], *infos->get_component<UiRect>(), s->names.back());
                    ++s->labels_from_template;
                    continue;
                }
        }
        Vec2 at{float(i % 8) * 150 - 525, float(i / 8) * 110 - 120};
        SceneObject& label = ui_object(w, "info", *infos, {0.5f, 0.5f}, at, {120, 50});
        SceneObject& name = ui_object(w, "name", label, {0.5f, 1}, {0, -10}, {140, 24});
        auto& text = name.add_component<UiLabel>();
        text.text = s->names.back();
        text.font_size = 18;
        text.color = {1, 1, 1, 1};
        text.outline_color = {0, 0, 0, 0.9f};
        text.outline_width = 2;
        for (int bar = 0; bar < 2; ++bar)
        {
            SceneObject& back =
                ui_object(w, bar ? "armor" : "health", label, {0.5f, 0}, {0, 10.0f + 10 * bar}, {100, 7});
            back.add_component<UiImage>().color = {0, 0, 0, 0.6f};
            SceneObject& fill = ui_object(w, "bar", back, {0.5f, 0.5f}, {0, 0}, {100, 7});
            auto& img = fill.add_component<UiImage>();
            img.color = bar ? Color{0.3f, 0.6f, 1, 1} : Color{0.2f, 0.85f, 0.3f, 1};
            img.fill_amount = 0.3f + 0.02f * float(i);
        }
    }
    // Both sticks held by a finger each, as a phone plays.
    w.input().set_platform(Platform::android);
    w.input().begin_frame();
    w.input().touch_begin(1, {220, 200});
    w.input().touch_begin(2, {900, 200});
    w.step(1.0f / 60.0f);
    w.input().begin_frame();
    w.input().touch_move(1, {260, 230});
    w.input().touch_move(2, {870, 240});
    w.step(1.0f / 60.0f);
    // One step settles the scene; the frames measured after it only draw.
    w.input().begin_frame();
    w.step(1.0f / 60.0f);
    s->clear_frame.camera.viewport = s->window->size();
    return s;
}

void draw_full(Stage& s)
{
    s.presenter.build(*s.world, s.frame, &s.renderer->font(), &s.renderer->icons());
    s.renderer->draw(s.frame);
    s.window->swap();
}

void draw_clear(Stage& s)
{
    s.renderer->draw(s.clear_frame);
    s.window->swap();
}

double seconds_per_frame(Stage& s, void (*draw)(Stage&), int frames)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        draw(s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_ClearOnlyFrame(benchmark::State& state)
{
    Stage& s = *g_stage;
    for (auto _ : state)
        draw_clear(s);
    state.counters["draw_calls"] = s.renderer->stats().draw_calls;
}
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond);

void BM_TutorialFrame(benchmark::State& state)
{
    Stage& s = *g_stage;
    // Warm up: static merge, glyphs in the atlas, buffers at their steady size, particles at their steady count.
    for (int i = 0; i < 60; ++i)
        draw_full(s);
    double clear = seconds_per_frame(s, draw_clear, 20);
    long allocations = 0;
    double ours_us = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        long before = test::allocation_count();
        auto t0 = std::chrono::steady_clock::now();
        s.presenter.build(*s.world, s.frame, &s.renderer->font(), &s.renderer->icons());
        auto t1 = std::chrono::steady_clock::now();
        s.renderer->draw(s.frame);
        s.window->swap();
        // The first frames after the clear-only ones may still make the driver build state of its own.
        if (frames >= 5)
            allocations += test::allocation_count() - before;
        ours_us += std::chrono::duration<double, std::micro>(t1 - t0).count() + s.renderer->stats().build_microseconds;
        ++frames;
    }
    double full = seconds_per_frame(s, draw_full, 20);
    const RenderStats& st = s.renderer->stats();
    state.counters["draw_calls"] = st.draw_calls;
    state.counters["allocs_per_frame"] = double(allocations) / double(std::max<std::int64_t>(frames - 5, 1));
    state.counters["ours_us"] = ours_us / double(std::max<std::int64_t>(frames, 1));
    state.counters["vs_clear"] = full / clear;
    state.counters["clear_ms"] = clear * 1e3;
    state.counters["meshes"] = double(s.frame.meshes.size());
    state.counters["particles"] = double(s.frame.particles.size());
    state.counters["ui_quads"] = st.ui_quads;
    state.counters["from_template"] = s.from_template ? 1 : 0;
}
BENCHMARK(BM_TutorialFrame)->Unit(benchmark::kMillisecond);

// Warms up with 60 frames, then times one frame an iteration and reports the renderer's draw calls and UI quads of
// the last frame and the allocations per timed frame.
template <class Frame>
void time_frames(benchmark::State& state, const Stage& s, Frame&& frame)
{
    for (int i = 0; i < 60; ++i)
        frame();
    long allocations = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        long before = test::allocation_count();
        frame();
        allocations += test::allocation_count() - before;
        ++frames;
    }
    const RenderStats& st = s.renderer->stats();
    state.counters["draw_calls"] = st.draw_calls;
    state.counters["ui_quads"] = st.ui_quads;
    state.counters["allocs_per_frame"] = double(allocations) / double(std::max<std::int64_t>(frames, 1));
}

// Whole game frames: the World's step (labels projecting their characters, sticks reading their held fingers) and
// the drawing, with the 32 labels on (1) or their container off (0).
void BM_HudFrame(benchmark::State& state)
{
    Stage& s = *g_stage;
    World& w = *s.world;
    SceneObject* infos = w.find("main_menu/game_window/infos");
    infos->set_active(state.range(0) != 0);
    auto frame = [&] {
        w.input().begin_frame();
        w.step(1.0f / 60.0f);
        draw_full(s);
    };
    time_frames(state, s, frame);
    infos->set_active(true);
    state.counters["labels"] = state.range(0) ? s.labels_from_template : 0;
    std::vector<game::joy*> sticks;
    w.find_components(sticks);
    int held = 0;
    for (const game::joy* j : sticks)
        held += j->touched ? 1 : 0;
    state.counters["sticks_held"] = held;
}
BENCHMARK(BM_HudFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same frames in a fight: eight ray streaks every sixth frame, and every tenth a hit on the local player (the
// red flash) and one by it (the marker), so that the feedback is always on screen. It should cost no draw call and
// no allocation over the quiet frame.
void BM_FightFrame(benchmark::State& state)
{
    Stage& s = *g_stage;
    World& w = *s.world;
    auto* tracers = w.find_component<game::shot_tracers>();
    std::vector<game::hit_feedback*> screens;
    w.find_components(screens, true);
    if (!tracers || screens.empty())
    {
        state.SkipWithError("the practice level has no ray streaks or no hit feedback");
        return;
    }
    game::hit_feedback& screen = *screens.front();
    long n = 0;
    auto frame = [&] {
        w.input().begin_frame();
        if (n % 6 == 0)
            for (int i = 0; i < 8; ++i)
                tracers->Fire({float(i) - 4, 1.2f, -2}, {float(i) * 1.5f - 6, 1.0f, 12});
        if (n % 10 == 0)
        {
            screen.ShowHurt(3);
            screen.ShowHitMarker({2, 0, 4});
        }
        ++n;
        w.step(1.0f / 60.0f);
        draw_full(s);
    };
    time_frames(state, s, frame);
    state.counters["streaks"] = tracers->live();
}
BENCHMARK(BM_FightFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string why_not;
    auto stage = make_stage(why_not);
    if (!stage)
    {
        std::printf("render_bench: skipped: %s\n", why_not.c_str());
        return 0;
    }
    g_stage = stage.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_stage = nullptr;
    return 0;
}
