// The character's component types and their designer fields.
#include "combat/combat_components.h"
#include "combat/player_controller.h"
#include "combat/presentation.h"
#include "combat/rocket.h"
#include "combat/shot_tracers.h"
#include "combat/weapon.h"

namespace game
{

using namespace platform;

namespace
{
// Upgrade levels 0 to 6 index these tables.
template <typename T> void read_table(Fields& f, const char* key, std::vector<T>& out)
{
    // An absent table keeps what the component already has and is not checked for length.
    if (!f.has(key))
        return;
    f.read(key, out);
    // Level 6 reads index 6, hence seven entries; a longer table is accepted.
    if (out.size() < 7)
        f.fail(key, "needs an entry for each upgrade level 0 to 6 (at least 7)");
}
} // namespace

// Ties each component type to its name in the data and to a function that fills its designer
// fields. Checks come after the reads because they test the values just read.
void register_combat_components(Registry& r)
{
    r.add<shot_tracers>("shot_tracers").fields([](shot_tracers& c, Fields& f) {
        f.read("pool_size", c.pool_size);
        f.read("speed", c.speed);
        f.read("length", c.length);
        f.read("color", c.color);
        f.read("width", c.width);
        // Written as a negated comparison so that a NaN speed fails too; a plain "<= 0" test would
        // let it through.
        if (!(c.speed > 0))
            f.fail("speed", "must be more than 0: a streak that never moves never ends");
    });
    r.add<player_controller>("player_controller").fields([](player_controller& c, Fields& f) {
        // Nothing here holds health to max_health. AddHealth heals only below the maximum, so a
        // character starting at 150 with a maximum of 100 keeps its 150.
        f.read("health", c.health);
        f.read("max_health", c.max_health);
        f.read("armor", c.armor);
        f.read("max_armor", c.max_armor);
        f.read("move_speed", c.move_speed);
        f.read("rotation_speed", c.rotation_speed);
        f.read("weapon_pickup_sound", c.weapon_pickup_sound);
        f.read("bullets_pickup_sound", c.bullets_pickup_sound);
        f.read("medkit_pickup_sound", c.medkit_pickup_sound);
        f.read("money_pickup_sound", c.money_pickup_sound);
        // May stay empty: Dead then plays no scream.
        f.read("death_sounds", c.death_sounds);
        f.read("blood_floor", c.blood_floor);
    });
    r.add<weapon>("weapon").fields([](weapon& c, Fields& f) {
        f.read("weapon_index", c.weapon_index);
        f.read("awalable", c.awalable);
        // Also feeds strongest_hit, which caps the count of each incoming hit: with weapons of 10
        // and 80 in all_weapons, a reported 500 counts as 80.
        f.read("damage", c.damage);
        // ShootButton never starts fire with a weapon that has this set.
        f.read("authoritarian", c.authoritarian);
        f.read("use_ray", c.use_ray);
        f.read("rays_count", c.rays_count);
        f.read("fire_rnd_angle", c.fire_rnd_angle);
        f.read("shoot_dist", c.shoot_dist);
        f.read("bullet_prefab", c.bullet_prefab);
        f.read("bullets", c.bullets);
        f.read("fire_range", c.fire_range);
        f.read("bulet_impact", c.bulet_impact);
        f.read("blood_impact", c.blood_impact);
        read_table(f, "accuracy_costs", c.accuracy_costs);
        read_table(f, "accuracy_steps", c.accuracy_steps);
        read_table(f, "speed_costs", c.speed_costs);
        read_table(f, "speed_steps", c.speed_steps);
        f.read("laser_cost", c.laser_cost);
        f.read("shoot_sound", c.shoot_sound);
        f.read("ico", c.ico);
        if (c.rays_count < 1)
            f.fail("rays_count", "a weapon casts at least one ray");
        // Only a weapon without rays needs the template, so a ray weapon may leave the key out.
        if (!c.use_ray && !f.has("bullet_prefab"))
            f.fail("bullet_prefab", "a projectile weapon needs its projectile template");
    });
    r.add<laser>("laser");
    // A reused rocket goes through on_reuse, which resets the flight state but not these fields;
    // new per-flight state must be reset there as well.
    r.add<rocket>("rocket").reusable().fields([](rocket& c, Fields& f) {
        f.read("fly_speed", c.fly_speed);
        // The rocket passes through everything until this runs out: at speed 20 a delay of 0.1
        // seconds covers 2 units.
        f.read("delay_time", c.delay_time);
        f.read("explosive", c.explosive);
    });
    // The radius only decides who is reached. The damage count does not fall with distance, so a
    // target at the edge takes as much as one at the centre.
    r.add<explosion>("explosion").reusable().fields([](explosion& c, Fields& f) { f.read("radius", c.radius); });
    r.add<locomotion>("locomotion");
    r.add<blood>("blood").reusable().fields([](blood& c, Fields& f) {
        f.read_records<blood_material>("materials", c.materials,
                                       [](blood_material& m, Fields& mf) { mf.read("color", m.color); });
        f.read("des_time", c.des_time);
        f.read("steps", c.steps);
        // begin divides by steps for both the step time and the alpha step, so 0 would leave the
        // fade without usable values.
        if (c.steps < 1)
            f.fail("steps", "a decal fades in at least one step");
    });
}

} // namespace game
