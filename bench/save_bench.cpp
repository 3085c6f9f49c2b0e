// Saving the profile: encoding the record stream, the save as the frame pays it (encoding, handing the bytes to the
// background writer), the save until it is on disk, and the bare atomic write of the same bytes, with the
// allocations each one makes.
#include "core/main_menu.h"
#include "frontend/save_file.h"
#include "setup/game_world.h"
#include "support/allocation_counter.h"

#include "platform/storage.h"
#include "platform/world.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

using namespace platform;

namespace
{

game::PlayerSave profile_of(int weapons)
{
    game::PlayerSave s;
    s.skin = 3;
    s.torso = 1;
    s.heat = -1;
    s.face = 2;
    s.money = 12345;
    s.weapons.emplace();
    for (int i = 0; i < weapons; ++i)
    {
        auto w = std::make_shared<game::WeaponData>();
        w->weapon_name = "weapon_" + std::to_string(i);
        w->accuracy = i % 7;
        w->speed = (i * 3) % 7;
        w->laser = i % 2 == 0;
        s.weapons->push_back(std::move(w));
    }
    return s;
}

void BM_EncodeSave(benchmark::State& state)
{
    game::PlayerSave s = profile_of(int(state.range(0)));
    std::vector<std::uint8_t> out;
    std::vector<std::int32_t> ids;
    game::write_player_save(s, out, ids);
    long before = test::allocation_count();
    for (auto _ : state)
    {
        game::write_player_save(s, out, ids);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs_per_save"] =
        benchmark::Counter(double(test::allocation_count() - before), benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_EncodeSave)->Arg(4)->Arg(64);

std::string assets()
{
    const char* env = std::getenv("ARENA_ASSETS");
    return env && *env ? env : ARENA_BENCH_ASSETS;
}

// A game in the menu over a data folder of its own (below the working folder, so on the disk the game would use).
struct Menu
{
    std::string dir = std::filesystem::absolute("save_bench_data").string();
    std::unique_ptr<World> world;
    game::main_menu* menu = nullptr;

    Menu()
    {
        std::filesystem::remove_all(dir);
        world = game::make_game_world(WorldDef{.assets_dir = assets()});
        world->log().set_level(LogLevel::error);
        static const std::map<std::string, std::string> no_environment;
        auto storage = Storage::open({.data_dir = dir, .env = &no_environment}, world->log());
        if (!storage.ok())
            return;
        world->set_storage(std::make_unique<Storage>(std::move(storage.value())));
        if (!world->load_scene_now("init").ok())
            return;
        menu = world->find_component<game::main_menu>();
        for (int i = 0; i < 600 && world->scene_name() != "lobby"; ++i)
        {
            world->input().begin_frame();
            world->step(1.0f / 60);
        }
    }
    ~Menu()
    {
        world.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_SavePlayerData(benchmark::State& state)
{
    Menu m;
    if (!m.menu || m.world->scene_name() != "lobby")
    {
        state.SkipWithError("the game did not reach the menu");
        return;
    }
    // The profile's own records, then as many more as the argument asks: the allocations must not follow them.
    auto& records = *m.menu->my_player->weapons_data;
    for (int i = int(records.size()); i < state.range(0); ++i)
        records.push_back(profile_of(1).weapons->front());
    m.menu->SavePlayerData("ss");
    long before = test::allocation_count();
    for (auto _ : state)
        m.menu->SavePlayerData("ss");
    state.counters["allocs_per_save"] =
        benchmark::Counter(double(test::allocation_count() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SavePlayerData)->Arg(4)->Arg(64)->Unit(benchmark::kMicrosecond);

// What the frame pays is above; this is the save until it is on disk, the flush included, as at quit.
void BM_SavePlayerDataToDisk(benchmark::State& state)
{
    Menu m;
    if (!m.menu || m.world->scene_name() != "lobby")
    {
        state.SkipWithError("the game did not reach the menu");
        return;
    }
    Storage& s = *m.world->storage();
    m.menu->SavePlayerData("ss");
    s.finish_writes();
    for (auto _ : state)
    {
        m.menu->SavePlayerData("ss");
        s.finish_writes();
    }
}
BENCHMARK(BM_SavePlayerDataToDisk)->Unit(benchmark::kMicrosecond);

// The limit: the storage's atomic write (temporary file, flush, rename) of the same bytes, with no encoding.
void BM_AtomicWriteOnly(benchmark::State& state)
{
    Menu m;
    if (!m.menu)
    {
        state.SkipWithError("no game");
        return;
    }
    Storage& s = *m.world->storage();
    std::vector<std::uint8_t> bytes;
    game::PlayerSave p = profile_of(4);
    game::write_player_save(p, bytes);
    std::string path = s.data_path() + "/saves/ss.sav";
    for (auto _ : state)
        benchmark::DoNotOptimize(s.write_file_atomic(path, bytes).ok());
}
BENCHMARK(BM_AtomicWriteOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
