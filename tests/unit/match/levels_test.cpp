// The room levels as data: they load with the game's components, spread spawn points and pickup points over ground
// a bot can walk to, offer every item kind the pickups give, and keep their geometry static for batching.
#include "support/game_test_world.h"

#include "match/level_object.h"

#include "platform/nav.h"
#include "platform/render_components.h"
#include "platform/world.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace platform;

namespace
{

const char* const room_levels[] = {"warehouse", "courtyard", "rooftops", "tutorial"};

std::unique_ptr<World> load(const char* scene)
{
    auto w = test::make_world();
    Status s = w->load_scene_now(scene);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().text());
    EXPECT_FALSE(w->content_error().has_value());
    return w;
}

bool is_room_level(const char* name)
{
    return std::string(name) != "tutorial";
}

} // namespace

TEST(Levels, SpawnPointsAndPickupPointsAreSpreadAndReachable)
{
    for (const char* name : room_levels)
    {
        SCOPED_TRACE(name);
        auto w = load(name);
        const NavMesh* nav = w->navigation();
        ASSERT_NE(nav, nullptr);
        std::vector<SceneObject*> spawns;
        w->find_all_with_tag("SP", spawns);
        ASSERT_FALSE(spawns.empty());
        if (is_room_level(name))
        {
            ASSERT_GE(spawns.size(), 8u);
            SceneObject* root = w->find("spawn_points");
            ASSERT_NE(root, nullptr);
            for (SceneObject* sp : spawns)
                EXPECT_EQ(sp->parent(), root) << sp->path();

            // Spread: the spawn points cover most of the level's floor in both directions, and two storeys where
            // the level has them.
            float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f, y1 = -1e9f;
            for (SceneObject* sp : spawns)
            {
                Vec3 p = sp->position();
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
                y1 = std::max(y1, p.y);
            }
            EXPECT_GT(x1 - x0, 25);
            EXPECT_GT(z1 - z0, 20);
            EXPECT_GT(y1, 2) << "some spawn points are up on the second storey";
        }

        // Every kind the pickups give is somewhere in the level, each point under "pickup_points" with its own
        // item placed under it.
        std::vector<game::level_object*> points;
        w->find_components(points, true);
        std::vector<game::LevelObjectType> kinds;
        for (game::level_object* p : points)
        {
            EXPECT_EQ(p->object().parent(), w->find("pickup_points")) << p->object().path();
            auto* item = p->object().get_component_in_children<game::pickuped_object>();
            ASSERT_NE(item, nullptr) << p->object().path();
            EXPECT_EQ(item->obj_type, p->obj_type) << p->object().path();
            kinds.push_back(item->obj_type);
        }
        using K = game::LevelObjectType;
        for (K k : {K::health, K::machinegun, K::machinegun_bullets, K::shootgun, K::shootgun_bullets, K::bazooka,
                    K::bazooka_bullets, K::money})
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << game::level_object_type_name(k);

        std::vector<SceneObject*> targets = spawns;
        for (game::level_object* p : points)
            targets.push_back(&p->object());
        Vec3 start = spawns.front()->position();
        for (SceneObject* t : targets)
        {
            NavPath path = nav->find_path(start, t->position(), 1.0f);
            EXPECT_TRUE(path.reached_goal) << t->path() << " cannot be walked to from " << spawns.front()->path();
        }
    }
}

TEST(Levels, GeometryIsStaticSoTheLevelIsBatched)
{
    for (const char* name : room_levels)
    {
        if (!is_room_level(name))
            continue;
        SCOPED_TRACE(name);
        auto w = load(name);
        std::vector<MeshRenderer*> meshes;
        w->find_components(meshes);
        ASSERT_GT(meshes.size(), 30u) << "a dressed level";
        // Pickup items come and go; everything else stands still.
        for (MeshRenderer* m : meshes)
        {
            bool item = m->object().get_component_in_parent<game::pickuped_object>() != nullptr;
            EXPECT_TRUE(item || m->is_static) << m->object().path();
        }
        std::vector<LightComponent*> lights;
        w->find_components(lights);
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_GT(lights[0]->sky.a, 0) << "each level has its own sky";
    }
}
