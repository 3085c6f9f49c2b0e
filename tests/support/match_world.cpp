// Members in one match and characters placed by hand.
#include "support/match_world.h"

#include "combat/weapon.h"

#include "platform/input.h"
#include "platform/physics_components.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace test
{

using namespace platform;

// Brings members into one level, then finds, poses and arms their characters. Members enter one
// after another, and place and arm need the member's own character to exist, so enter_match comes
// first. Each change is made on the member's own character only; the wait that follows succeeds
// once every member's copy shows it, which proves that it crossed the network.
bool enter_match(MultiWorld& mw, std::size_t n, const std::string& level)
{
    // Members already in mw are left out of the final check: with 2 there and n = 3, it covers
    // indices 2 to 4.
    std::size_t first = mw.size();
    for (std::size_t k = 0; k < n; ++k)
    {
        std::size_t i = mw.add();
        mw.world(i).input().set_platform(Platform::android);
        if (!mw.until([&] { return mw.world(i).scene_name() == "lobby"; }))
            return false;
        // Cleared before the level is entered, so that no room brings bots along.
        for (auto& r : mw.menu(i).rooms)
            r->bots_count = 0;
        if (!mw.enter_and_spawn(i, level))
            return false;
    }
    return mw.until([&] {
        for (std::size_t i = first; i < mw.size(); ++i)
            for (std::size_t j = first; j < mw.size(); ++j)
            {
                game::player_controller* pc = character(mw, i, mw.number(j));
                // A member's own character must also hold a weapon; copies of others need only
                // exist.
                if (!pc || (i == j && pc->current_weapon_index() < 0))
                    return false;
            }
        return true;
    });
}

game::player_controller& own(MultiWorld& mw, std::size_t i)
{
    game::player_controller* pc = character(mw, i, mw.number(i));
    EXPECT_TRUE(pc) << "member " << i << " has no character of its own";
    return *pc;
}

game::player_controller* character(MultiWorld& mw, std::size_t i, int net_id)
{
    auto views = mw.characters(i, net_id);
    // When several views carry the same identity, the last one in the list is taken.
    return views.empty() ? nullptr : views.back()->object().get_component<game::player_controller>();
}

bool place(MultiWorld& mw, std::size_t i, Vec3 at, Vec3 facing)
{
    game::player_controller& pc = own(mw, i);
    // The controller keeps a rotation beside the object's, so both are set alike, and
    // rotate_vector is cleared.
    pc.rotation = Quat::look_rotation(facing, Vec3::up());
    pc.rotate_vector = {};
    pc.object().set_rotation(pc.rotation);
    // A character with a mover is moved through it; only one without is placed by its object.
    if (CharacterMover* m = pc.controller.get())
        m->set_position(at);
    else
        pc.object().set_position(at);
    int id = mw.number(i);
    return mw.until([&] {
        for (std::size_t j = 0; j < mw.size(); ++j)
        {
            game::player_controller* c = character(mw, j, id);
            if (!c)
                return false;
            Vec3 p = c->object().position();
            Vec3 ahead = rotate(c->object().rotation(), Vec3{0, 0, 1});
            // Height is ignored, so a character may settle on the ground. It must stand within
            // 0.05 of the spot and face within about 2.6 degrees of the direction.
            if (length(Vec3{p.x - at.x, 0, p.z - at.z}) > 0.05f || dot(ahead, normalized(facing)) < 0.999f)
                return false;
        }
        return true;
    });
}

bool arm(MultiWorld& mw, std::size_t i, int w)
{
    game::player_controller& pc = own(mw, i);
    // Available and loaded before the change is asked for.
    pc.all_weapons.at(std::size_t(w))->awalable = true;
    pc.all_weapons.at(std::size_t(w))->bullets = 1000;
    pc.ChangeWeapon(w);
    int id = mw.number(i);
    return mw.until([&] {
        for (std::size_t j = 0; j < mw.size(); ++j)
            if (game::player_controller* c = character(mw, j, id); !c || c->current_weapon_index() != w)
                return false;
        return true;
    });
}

} // namespace test
