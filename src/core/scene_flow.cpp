// The scene flow: scene-loaded handling, the splash fade around every scene change, the practice level, the
// per-frame respawn countdown and the exit dialog.
#include "core/main_menu.h"

#include "platform/world.h"

#include <algorithm>
#include <cmath>

namespace game
{

using namespace platform;

void main_menu::SceneLoaded(const std::string& scene)
{
    ClearChat(true);
    if (scene == "init")
        LoadLevel("lobby", true);
    else
        LoadLevel("", false);
    if (scene == "lobby")
    {
        temp_room.reset();
        LoadPlayerData("ss");
        LoadPlayerSettings();
        FillWeapons();
        if (auto* w = lobby_window.get())
            w->set_active(true);
        if (auto* m = money_root.get())
            m->set_active(true);
        menu_character = world().find_with_tag("Player");
    }
    if (temp_room && temp_room->name && *temp_room->name == scene)
    {
        ConnectToRoom(temp_room);
        find_follow_cam();
        spawn_points.clear();
        std::vector<SceneObject*> points;
        world().find_all_with_tag("SP", points);
        for (SceneObject* p : points)
            spawn_points.emplace_back(p);
    }
}

void main_menu::LoadLevel(std::string ln, bool in_out)
{
    start_task(fade(std::move(ln), in_out));
}

Task main_menu::fade(std::string ln, bool in_out)
{
    std::vector<UiImage*> found;
    if (SceneObject* splash = loading_splash.get())
        splash->get_components_in_children(found);
    std::vector<Ref<UiImage>> images;
    std::vector<Color> colours;
    for (UiImage* img : found)
    {
        images.emplace_back(img);
        colours.push_back(img->color);
    }
    // One accumulator for every image, advanced once per image and followed by a wait of 0.04 s each time. The
    // waits are kept on the clock rather than as one frame each, so a frame longer than a wait takes every step
    // that fell due in it and the fade lasts its seconds at any frame rate.
    constexpr int steps = 25;
    constexpr double wait = 0.04;
    const std::size_t waits = std::size_t(steps) * images.size();
    const double start = world().time().time();
    float a = in_out ? 0.0f : 1.0f;
    std::size_t taken = 0;
    while (true)
    {
        // Step k falls due k waits after the start; a thousandth of a wait absorbs the clock's rounding.
        double elapsed = world().time().time() - start;
        auto due = std::size_t(std::max(0.0, std::floor(elapsed / wait + 1e-3))) + 1;
        for (; taken < std::min(due, waits); ++taken)
        {
            std::size_t i = taken % images.size();
            a += in_out ? 0.04f : -0.04f;
            if (UiImage* img = images[i].get())
            {
                Color c = colours[i];
                c.a = clamp01(a);
                img->color = c;
            }
        }
        if (due > waits)
            break;
        co_await next_frame();
    }
    if (!ln.empty())
        world().load_scene(ln);
}

void main_menu::LoadLevelFromRoom(std::shared_ptr<LevelRoom> lr)
{
    if (auto* w = rooms_window.get())
        w->set_active(false);
    temp_room = std::move(lr);
    LoadLevel(temp_room && temp_room->name ? *temp_room->name : std::string(), true);
}

void main_menu::GoToTutorial()
{
    world().net().set_offline_mode(true);
    if (auto* w = lobby_window.get())
        w->set_active(false);
    auto practice = std::make_shared<LevelRoom>();
    practice->name = "tutorial";
    LoadLevelFromRoom(practice);
}

bool main_menu::Timer(float t)
{
    float sum = timer + world().time().delta();
    if (t <= sum)
    {
        timer = 0;
        return true;
    }
    timer = sum;
    return false;
}

void main_menu::on_frame()
{
    if (state == "wait_respawn" && Timer(respawn_time))
    {
        if (auto* w = wait_respawn_window.get())
            w->set_active(false);
        if (auto* w = player_controlls_window.get())
            w->set_active(true);
        RespawnMyPlayer();
        state = "game";
    }
    // Also outside the wait, so a wait cut short by leaving the room leaves no number for the next room's.
    ShowRespawnCountdown();
    ClearChat(false);
    peer_faults.flush(world().log(), world().time().time());
    ReportSaves();
    // Typing an "r" into a text field is not a request for a new look.
    if (world().input().key_down(Key::r) && !world().ui().focused_input() && menu_character)
        RandomizeCharacter();
}

void main_menu::ExitFromGame()
{
    if (auto* w = exit_from_game_window.get())
        w->set_active(true);
}

void main_menu::ExitFromGameNo()
{
    if (auto* w = exit_from_game_window.get())
        w->set_active(false);
}

void main_menu::ExitFromGameYes()
{
    world().net().disconnect();
}

} // namespace game
