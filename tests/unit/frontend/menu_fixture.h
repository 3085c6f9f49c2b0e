// A game that has reached the menu with a data folder of its own, for the front end's tests.
#pragma once

#include "core/main_menu.h"
#include "frontend/save_file.h"
#include "support/character_world.h"
#include "support/game_test_world.h"
#include "support/temp_folder.h"

#include "platform/ads.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace test
{

struct MenuOptions
{
    std::uint64_t seed = 1;
    /// Installs the video stand-in, with videos ready or not; none means no video service at all.
    std::optional<bool> ads_ready;
};

/// One run of the game from "init" to the menu over `data_dir`; another Menu on the same folder is the next run.
struct Menu
{
    std::unique_ptr<platform::World> world;
    game::main_menu* menu = nullptr;
    std::unique_ptr<LogCapture> log;
    std::string data_dir;

    explicit Menu(const std::string& dir, MenuOptions o = {}) : world(make_world(o.seed)), data_dir(dir)
    {
        static const std::map<std::string, std::string> no_environment;
        auto storage = platform::Storage::open({.data_dir = dir, .env = &no_environment}, world->log());
        EXPECT_TRUE(storage.ok());
        world->set_storage(std::make_unique<platform::Storage>(std::move(storage.value())));
        if (o.ads_ready)
            world->set_ads(std::make_unique<platform::Ads>(
                platform::AdsDef{.ready = *o.ads_ready, .duration_seconds = 0.1f}, world->log()));
        log = std::make_unique<LogCapture>(*world);
        EXPECT_TRUE(world->load_scene_now("init").ok());
        menu = world->find_component<game::main_menu>();
        EXPECT_TRUE(menu);
        arrive();
    }

    /// Frames until the menu scene is in and its fade is over.
    void arrive()
    {
        EXPECT_TRUE(pump_until(*world, [&] { return world->scene_name() == "lobby" && menu->task_count() == 0; }));
    }
    /// Leaves for the menu again, as after a match.
    void reload_lobby()
    {
        world->load_scene("lobby");
        pump(*world, 1);
        arrive();
    }
    bool click(const std::string& path)
    {
        platform::SceneObject* o = world->find(path);
        EXPECT_TRUE(o) << path;
        bool clicked = o && world->ui().click(*o);
        pump(*world, 1);
        return clicked;
    }

    game::PlayerData& me() { return *menu->my_player; }
    [[nodiscard]] std::string save_path() const { return data_dir + "/saves/ss.sav"; }
    /// The save on disk once the game's background writes are done.
    [[nodiscard]] game::PlayerSave saved()
    {
        world->storage()->finish_writes();
        std::ifstream in(save_path(), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto read = game::read_player_save(bytes);
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().text());
        return read.ok() ? read.value() : game::PlayerSave{};
    }
    [[nodiscard]] platform::Preferences& prefs() { return world->storage()->preferences(); }
};

/// Writes a save file into a data folder before a run.
inline void write_save(const std::string& data_dir, const game::PlayerSave& s)
{
    std::vector<std::uint8_t> bytes;
    game::write_player_save(s, bytes);
    std::filesystem::create_directories(data_dir + "/saves");
    std::ofstream(data_dir + "/saves/ss.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::shared_ptr<game::WeaponData> record(std::string name, int accuracy = 0, int speed = 0, bool laser = false)
{
    auto w = std::make_shared<game::WeaponData>();
    w->weapon_name = std::move(name);
    w->accuracy = accuracy;
    w->speed = speed;
    w->laser = laser;
    return w;
}

} // namespace test
