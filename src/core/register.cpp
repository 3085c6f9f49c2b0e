// The designer fields of the controller and of the room-list row, and the operations the windows call by name.
#include "core/main_menu.h"
#include "core/room_info.h"

namespace game
{

using namespace platform;

namespace
{
// Ties the names used in designer data and by the windows to the controller's members and
// operations. register_core_components reads the controller's fields, handing each record of
// "rooms" to load_level_room and of "bots" to load_player_data, then lists the operations that can
// be called by name. Operations without an argument are bound directly, while those that take one
// go through a small function that checks the value's type and does nothing when it does not fit.
// The quoted names are the keys, so they must change together with the data that uses them.
void load_level_room(LevelRoom& r, Fields& f)
{
    f.read("name", r.name);
    f.read("players_count", r.players_count);
    f.read("max_players", r.max_players);
    f.read("avalable", r.avalable);
    f.read("bots_count", r.bots_count);
    f.read("size_x", r.size_x);
    f.read("size_z", r.size_z);
    // The service keeps the capacity in one byte; a wider value would silently wrap for everyone who joins.
    if (r.max_players < 0 || r.max_players > 255)
        f.fail("max_players", "capacity must be 0 to 255");
    // The test for an absent name comes first because the later ones dereference it; absent and
    // empty names fail alike.
    if (!r.name || r.name->empty() || *r.name == "init" || *r.name == "lobby")
        f.fail("name", "a level needs the name of its scene (not \"init\" or \"lobby\")");
}

// Reads only what a designer sets for a bot. Members not read here, such as owner_id, view_id and
// kills, are left as they are in the record, and no value is range-checked.
void load_player_data(PlayerData& p, Fields& f)
{
    f.read("net_id", p.net_id);
    f.read("is_bot", p.is_bot);
    f.read("bot_reaction_time", p.bot_reaction_time);
    f.read("skin_index", p.skin_index);
    f.read("torso_index", p.torso_index);
    f.read("heat_index", p.heat_index);
    f.read("face_index", p.face_index);
    f.read("name", p.name);
    f.read("health", p.health);
    f.read("armor", p.armor);
    f.read("start_weapon", p.start_weapon);
}
// The look's arrows pass their step, +1 or -1; anything else is not a step.
std::function<void(main_menu&, const Value&)> step_action(void (main_menu::*op)(int))
{
    // `op` is captured by value, since the returned function is called long after step_action has
    // ended. A value of 1 or -1 reaches the operation; 0, 2 or a value that is not an integer does
    // nothing.
    return [op](main_menu& m, const Value& v) {
        if (auto step = v.as_int(); step && (*step == 1 || *step == -1))
            (m.*op)(*step);
    };
}
} // namespace

void register_core_components(Registry& r)
{
    r.add<main_menu>("main_menu")
        .fields([](main_menu& c, Fields& f) {
            f.read_records<LevelRoom>("rooms", c.rooms, load_level_room);
            f.read_records<PlayerData>("bots", c.bots, load_player_data);
            // Without a designer's value to replace them, the header starts these two at 3.0 and
            // 2.0.
            f.read("respawn_time", c.respawn_time);
            f.read("chat_time_clear", c.chat_time_clear);
            f.read("weapon_card_prefab", c.weapon_card_prefab);
            f.read("room_info", c.room_info);
            f.read("players_prefab", c.players_prefab);
            f.read("player_info_obj", c.player_info_obj);
            f.read("player_listunit", c.player_listunit);
            f.read("chat_unit", c.chat_unit);
            f.read("money_prefab", c.money_prefab);
        })
        .action("GoToTutorial", &main_menu::GoToTutorial)
        .action("ExitFromGame", &main_menu::ExitFromGame)
        .action("ExitFromGameYes", &main_menu::ExitFromGameYes)
        .action("ExitFromGameNo", &main_menu::ExitFromGameNo)
        .action("ConnectToService", &main_menu::ConnectToService)
        .action("DisconnectCloseLevels", &main_menu::DisconnectCloseLevels)
        .action("ConnectErrorOk", &main_menu::ConnectErrorOk)
        .action("RandomizeCharacter", &main_menu::RandomizeCharacter)
        // The profile, the look and the upgrades (frontend/).
        .action("SetName", [](main_menu& m, const Value& v) {
            // An empty string is still a string and goes on to SetName; only values of another
            // type are dropped.
            if (const std::string* s = v.as_string())
                m.SetName(*s);
        })
        .action("OpenCharacterSetup", &main_menu::OpenCharacterSetup)
        .action("CloseCharacterSetup", &main_menu::CloseCharacterSetup)
        .action("ChangeSkinPart", step_action(&main_menu::ChangeSkinPart))
        .action("ChangeFacePart", step_action(&main_menu::ChangeFacePart))
        .action("ChangeTorsoPart", step_action(&main_menu::ChangeTorsoPart))
        .action("ChangeHeatPart", step_action(&main_menu::ChangeHeatPart))
        .action("OpenWeapons", &main_menu::OpenWeapons)
        .action("CloseWeapons", &main_menu::CloseWeapons)
        .action("NoMoneyCansel", &main_menu::NoMoneyCansel)
        .action("GetStartWeapon", &main_menu::GetStartWeapon)
        .action("ChangeWeapon", [](main_menu& m, const Value& v) {
            // Only the type is checked here, unlike the step actions: every integer, 0 included,
            // is passed on as the index.
            if (auto i = v.as_int())
                m.ChangeWeapon(*i);
        })
        .action("GetArmor", &main_menu::GetArmor)
        .action("GetMoney", &main_menu::GetMoney)
        .action("OpenChatInput", &main_menu::OpenChatInput)
        .action("EnterToChatEnded", [](main_menu& m, const Value& v) {
            if (const std::string* s = v.as_string())
                m.EnterToChatEnded(*s);
        });
    // The room-list row registers no fields, only its click.
    r.add<room_info>("room_info").action("Click", &room_info::Click);
}

} // namespace game
