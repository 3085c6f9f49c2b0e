// Small steps of a match that the match tests share: dying, walking onto an item, finding points and items.
#pragma once

#include "support/multi_world.h"

#include "combat/player_controller.h"
#include "match/level_object.h"

#include "platform/physics_components.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace test
{

/// The local player's living character on member i, or nullptr.
inline game::player_controller* own_character(MultiWorld& mw, std::size_t i)
{
    platform::SceneObject* body = mw.menu(i).my_player->obj.get();
    game::player_controller* pc = body ? body->get_component<game::player_controller>() : nullptr;
    return pc && !pc->is_dead ? pc : nullptr;
}

/// Member i's player is hit by participant `killer` until it dies, the hits going round the room as shots' hits do.
inline void die(MultiWorld& mw, std::size_t i, int killer)
{
    game::player_controller* pc = own_character(mw, i);
    ASSERT_TRUE(pc) << "member " << i << " has no living character";
    platform::Ref<game::player_controller> victim(pc);
    for (int hit = 0; hit < 40 && victim && !victim->is_dead; ++hit)
    {
        victim->nv->AddDamegeToNet(game::Damage{.count = 100, .owner_id = killer});
        mw.frames(2);
    }
    ASSERT_TRUE(victim && victim->is_dead) << "member " << i << "'s player did not die";
}

/// Waits through the respawn until member i plays again.
inline bool respawned(MultiWorld& mw, std::size_t i)
{
    return mw.until([&] { return mw.menu(i).state == "game" && own_character(mw, i); }, 600);
}

/// The level's pickup points on a member, in the level's order.
inline std::vector<game::level_object*> points(platform::World& w)
{
    std::vector<game::level_object*> out;
    w.find_components(out, true);
    return out;
}

template <typename T> int count_live(platform::World& w)
{
    std::vector<T*> found;
    w.find_components(found, true);
    return int(found.size());
}

/// Puts a character where an item lies, as walking into it does; the mover is what the item's trigger sees.
inline void step_onto(game::player_controller& pc, platform::Vec3 where)
{
    // Items float half a metre above the floor they lie on; the character stands on that floor.
    pc.controller->set_position({where.x, where.y - 0.4f, where.z});
}

} // namespace test
