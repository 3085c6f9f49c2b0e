// Scenario builders for the character: rooms, blocks and characters in their three roles, event and log capture.
#include "support/character_world.h"

#include "ai/bot.h"

#include "combat/weapon.h"
#include "support/game_test_world.h"

#include "platform/physics_components.h"

#include <stdexcept>

namespace test
{

using namespace platform;
using namespace game;

// Builds an offline room with a floor and puts characters into it as the local player, a bot or a
// remote copy. The three spawners share one path: a fresh record, a body made from players_prefab,
// the controller's set-up, then the net view's, and the weapon last. Local and bot spawns ask the
// net client for the member number and a view identifier, so the room is joined before they run.
// The event recorder and the log capture collect what the world does from the moment they are
// made.
std::unique_ptr<World> make_room_world(bool with_controller, std::uint64_t seed)
{
    auto w = make_world(seed);
    if (with_controller)
    {
        auto loaded = w->load_scene_now("init");
        if (!loaded.ok())
            throw std::runtime_error(loaded.error().text());
        // The controller would fade on to the menu scene, which would sweep the test's objects away.
        if (main_menu* m = w->find_component<main_menu>())
            m->stop_all_tasks();
    }
    // Offline mode comes before the join, so that the room needs no service. The result is checked
    // only after one pumped frame.
    w->net().set_offline_mode(true);
    w->net().join_or_create_room("test", 0);
    pump(*w, 1);
    if (!w->net().in_room())
        throw std::runtime_error("the offline room was not joined");
    // Half of the 0.5 height reaches up from the centre at -0.25, which puts the walking surface
    // at y = 0.
    add_block(*w, {0, -0.25f, 0}, {40, 0.5f, 40}, "floor");
    return w;
}

SceneObject& add_block(World& w, Vec3 centre, Vec3 size, const std::string& name)
{
    SceneObject& o = w.create_object(name);
    o.set_position(centre);
    // The collider is given no size of its own: the object's scale carries it.
    o.set_local_scale(size);
    o.add_component<BoxCollider>();
    return o;
}

namespace
{
std::shared_ptr<PlayerData> new_record(int net_id, const std::string& name)
{
    auto pd = std::make_shared<PlayerData>();
    pd->net_id = net_id;
    pd->name = name;
    std::vector<std::shared_ptr<WeaponData>> records;
    // The order fixes each record's index: gun is 0, machinegun 1, shotgun 2 and bazooka 3.
    for (const char* n : {"gun", "machinegun", "shotgun", "bazooka"})
    {
        auto r = std::make_shared<WeaponData>();
        r->weapon_name = n;
        records.push_back(r);
    }
    pd->weapons_data = records;
    return pd;
}

player_controller& make_body(World& w, PlayerData& pd, Vec3 at)
{
    auto made = w.instantiate("players_prefab", at, Quat::identity());
    if (!made.ok())
        throw std::runtime_error(made.error().text());
    SceneObject* o = made.value();
    o->set_name(pd.name.value_or("character"));
    // The record points at its body before the spawner runs any Init on the controller.
    pd.obj = o;
    auto* pc = o->get_component<player_controller>();
    if (!pc)
        throw std::runtime_error("players_prefab has no player_controller");
    return *pc;
}

// Makes the weapon available first, so that ChangeWeapon finds it so. An index outside the list,
// such as -1, makes nothing available but is still passed on.
void select_start_weapon(player_controller& pc, PlayerData& pd)
{
    pd.weapon_index = pd.start_weapon;
    if (pd.weapon_index >= 0 && std::size_t(pd.weapon_index) < pc.all_weapons.size())
        pc.all_weapons[std::size_t(pd.weapon_index)]->awalable = true;
    pc.ChangeWeapon(pd.weapon_index);
}
} // namespace

Spawned spawn_local(World& w, Vec3 at, int start_weapon)
{
    main_menu* m = w.find_component<main_menu>();
    int me = w.net().local_member();
    std::shared_ptr<PlayerData> pd = new_record(me, "me");
    if (m)
    {
        // The menu holds the new record before the body exists, so code that runs while the
        // character is set up already finds it as my_player.
        m->my_player = pd;
        m->my_player->is_mine = true;
    }
    pd->is_mine = true;
    pd->start_weapon = start_weapon;
    player_controller& pc = make_body(w, *pd, at);
    pc.Init(true, pd);
    // Copied after Init, so the record's health and armor are the values that stay.
    pc.health = pd->health;
    pc.armor = pd->armor;
    pd->view_id = w.net().allocate_view_id();
    pc.nv->Init(true, false, *pd->name, pd->net_id, pd->view_id);
    select_start_weapon(pc, *pd);
    if (m)
        m->GetAwalableWeapons();
    return {pd, pc};
}

Spawned spawn_bot(World& w, Vec3 at, int net_id, int start_weapon)
{
    std::shared_ptr<PlayerData> pd = new_record(net_id, "bot " + std::to_string(net_id));
    pd->is_bot = true;
    pd->owner_id = w.net().local_member();
    pd->start_weapon = start_weapon;
    player_controller& pc = make_body(w, *pd, at);
    pc.health = pd->health;
    pc.armor = pd->armor;
    pd->view_id = w.net().allocate_view_id();
    // The bot gets a fresh default LevelRoom, not one from a menu's list.
    pc.InitBot(pd->owner_id, pd, std::make_shared<LevelRoom>());
    // The character's tests steer the bot themselves; the brain's tests switch it back on.
    if (bot* brain = pc.object().get_component<bot>())
        brain->set_enabled(false);
    pc.nv->Init(false, true, *pd->name, pd->net_id, pd->view_id);
    select_start_weapon(pc, *pd);
    return {pd, pc};
}

Spawned spawn_remote(World& w, Vec3 at, int net_id, int owner, int view_number, int weapon)
{
    std::shared_ptr<PlayerData> pd = new_record(net_id, "remote " + std::to_string(net_id));
    // A player's own character has no owning member, marked by -1000; a bot names its owner. With
    // owner 3, net_id 3 gives -1000 and net_id 12 gives 3.
    pd->owner_id = net_id == owner ? -1000 : owner;
    // Owner 3 with view number 1 gives 3001.
    pd->view_id = owner * 1000 + view_number;
    pd->weapon_index = weapon;
    player_controller& pc = make_body(w, *pd, at);
    pc.Init(false, pd);
    pc.health = pd->health;
    pc.armor = pd->armor;
    pc.bot_owner_id = pd->owner_id;
    pc.nv->Init(false, false, *pd->name, pd->net_id, pd->view_id);
    // Set directly on this copy, where the other two spawners ask for the change through
    // ChangeWeapon.
    pc.SetWeapon(weapon);
    return {pd, pc};
}

// Asks for the strongest hit again before each blow and stops at death, so an already dead
// character takes none. The limit of 100 hits turns an endless loop into a failed assertion.
void kill(player_controller& pc, int attacker)
{
    for (int i = 0; i < 100 && !pc.is_dead; ++i)
        pc.Damage({.count = pc.strongest_hit(), .owner_id = attacker});
    ARENA_ASSERT(pc.is_dead, "a character that no hit kills");
}

weapon& weapon_of(const Spawned& s, int i)
{
    // An index past the end, or a negative one turned into a huge size_t, makes at() throw; the
    // check below is for an empty reference.
    weapon* found = s.pc->all_weapons.at(std::size_t(i)).get();
    if (!found)
        throw std::runtime_error("no weapon " + std::to_string(i));
    return *found;
}

void EventRecorder::on_create()
{
    world().net().add_listener(*this, *this);
}

void EventRecorder::on_event(std::uint8_t code, const Value& content, int sender)
{
    events.push_back({code, content, sender});
}

std::vector<RecordedEvent> EventRecorder::of(std::uint8_t code) const
{
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : events)
        if (e.code == code)
            out.push_back(e);
    return out;
}

EventRecorder& record_events(World& w)
{
    return w.create_object("event_recorder").add_component<EventRecorder>();
}

LogCapture::LogCapture(World& w) : world_(w), lines_(std::make_shared<std::vector<std::string>>())
{
    // The sink holds its own share of the list rather than a pointer to the capture, so the list
    // lives as long as either of them.
    auto lines = lines_;
    w.log().set_level(LogLevel::info);
    w.log().set_sink([lines](LogLevel, std::string_view source, std::string_view line) {
        lines->push_back(std::string(source) + ": " + std::string(line));
    });
}

// Sets the level to warning, as make_world does, not to whatever it was before the capture. The
// world must still be alive here.
LogCapture::~LogCapture()
{
    world_.log().set_sink({});
    world_.log().set_level(LogLevel::warning);
}

// Searches the stored "source: line" form, so the text may include the source name.
bool LogCapture::contains(std::string_view text) const
{
    for (const std::string& l : *lines_)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace test
